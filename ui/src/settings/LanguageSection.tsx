import { Check } from '@phosphor-icons/react';
import { useSync } from '../account/SyncProvider';
import { ICONO } from '../components/iconSizes';
import { useIdioma } from '../i18n/IdiomaProvider';
import { t } from '../i18n/translate';
import type { Idioma } from '../i18n/translate';

const IDIOMAS: readonly { code: Idioma; name: string }[] = [
  { code: 'es', name: 'Español' },
  { code: 'en', name: 'English' },
];

export function LanguageSection() {
  const { idioma, cambiarIdioma } = useIdioma();
  const { isSignedIn } = useSync();
  return (
    <section className="card" aria-labelledby="language-card-title">
      <header className="card-header">
        <h2 className="card-title" id="language-card-title">
          {t('Idioma de la app')}
        </h2>
        <p className="card-subtitle">
          {t('El idioma de toda la app. Se guarda en tu cuenta, así que también lo verás en tus otros equipos.')}
        </p>
      </header>
      <div className="card-rows" role="group" aria-labelledby="language-card-title">
        {IDIOMAS.map(({ code, name }) => (
          <button
            key={code}
            type="button"
            className="card-row"
            aria-pressed={idioma === code}
            onClick={() => idioma !== code && cambiarIdioma(code)}
          >
            <span className="row-lead tabular">{code.toUpperCase()}</span>
            <span className="row-title" lang={code}>
              {name}
            </span>
            {idioma === code && <Check className="row-trail" size={ICONO.fila} weight="bold" aria-hidden="true" />}
          </button>
        ))}
      </div>
      <footer className="card-footer">
        {isSignedIn
          ? t('Los recordatorios que Pluro te manda por correo también llegarán en este idioma.')
          : t('Con una cuenta, el idioma te sigue a los demás equipos y los recordatorios por correo llegan en él.')}
      </footer>
    </section>
  );
}
