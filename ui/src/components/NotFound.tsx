import { Compass } from '@phosphor-icons/react';
import { Link } from 'react-router-dom';
import { t } from '../i18n/translate';

export function NotFound() {
  return (
    <div className="page-center">
      <div className="empty-state">
        <Compass className="empty-icon" aria-hidden="true" />
        <h1 className="empty-title">{t('Página no encontrada')}</h1>
        <p className="empty-text">{t('La ruta que buscas no existe.')}</p>
        <Link className="button button-primary" to="/">
          {t('Volver al inicio')}
        </Link>
      </div>
    </div>
  );
}
