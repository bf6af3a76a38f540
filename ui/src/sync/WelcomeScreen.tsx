// The first screen of a computer without a session: sign in, create an account, continue
// with Google, or go on without an account (remembered, so it is asked only once).

import { useAppearance } from '../appearance/AppearanceProvider';
import { t } from '../i18n/translate';
import { escribir, PREFERENCIAS } from '../lib/storage';
import { Mark } from '../components/Mark';
import { textoDeError } from './errors';
import { CredentialFields } from './CredentialFields';
import { GoogleMark } from './GoogleMark';
import { Spinner } from '../components/Spinner';
import { useAccountForm } from './useAccountForm';
import { useGoogleAvailable } from './useGoogleAvailable';

export function WelcomeScreen({ onGuest }: { onGuest: () => void }) {
  const { modo } = useAppearance();
  const form = useAccountForm({ clearPasswordOnSuccess: false });
  const google = useGoogleAvailable();
  const signin = form.mode === 'signin';

  const guest = () => {
    escribir(PREFERENCIAS.invitado, '1');
    onGuest();
  };

  return (
    <main className="welcome">
      <div className="welcome-card">
        <Mark variant={modo === 'dark' ? 'light' : 'dark'} />
        <h1 className="welcome-title">{t(signin ? 'Bienvenido a Pluro' : 'Crea tu cuenta')}</h1>
        <p className="welcome-subtitle">
          {signin
            ? t('Inicia sesión para tener tus actividades en todos tus equipos, o entra sin cuenta y guarda todo aquí.')
            : t('Con una cuenta, tus espacios, actividades y jornadas te siguen a cualquier equipo.')}
        </p>
        <form className="account-form" onSubmit={(e) => void form.submit(e)} noValidate>
          <CredentialFields form={form} autoFocus />
          {form.error && (
            <p className="form-error" role="alert">
              {textoDeError(form.error)}
            </p>
          )}
          <button type="submit" className="button button-primary button-wide" disabled={form.busy || !form.complete}>
            {form.busy && <Spinner />}
            {t(form.submitLabel)}
          </button>
        </form>
        {google && (
          <>
            <div className="divider" role="separator">
              <span>{t('o')}</span>
            </div>
            <button
              type="button"
              className="button button-wide"
              disabled={form.busy}
              onClick={() => void form.google()}
            >
              <GoogleMark />
              {t('Continuar con Google')}
            </button>
          </>
        )}
        <button type="button" className="mode-switch" disabled={form.busy} onClick={form.toggleMode}>
          {t(signin ? '¿No tienes cuenta? Crear una' : 'Ya tengo cuenta')}
        </button>
        <div className="divider" role="separator">
          <span>{t('o')}</span>
        </div>
        <button type="button" className="button button-ghost button-wide" disabled={form.busy} onClick={guest}>
          {t('Entrar sin cuenta')}
        </button>
        <p className="welcome-hint">
          {t('Todo se guarda solo en este equipo. Puedes iniciar sesión cuando quieras desde Configuración.')}
        </p>
      </div>
    </main>
  );
}
