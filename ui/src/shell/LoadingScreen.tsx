import { t } from '../i18n/translate';

/** The full-window wait while the session starts: an animated mark and one line of text. */
export function LoadingScreen({ syncing }: { syncing: boolean }) {
  return (
    <div className="loading-screen">
      <div className="loading-mark" role="img" aria-label={t('Cargando')}>
        <span />
        <span />
        <span />
      </div>
      <p className="loading-text" role="status">
        {t(syncing ? 'Trayendo tus datos…' : 'Abriendo Pluro…')}
      </p>
    </div>
  );
}
