// The account section of the settings. Signed out: the sign-in form (Google first, then
// e-mail). Signed in: the account and how its sync is doing, sync now and sign out, the
// last error, the password card and the account's deletion.

import { ArrowsClockwise, CloudCheck, CloudSlash } from '@phosphor-icons/react';
import { useState } from 'react';
import { ICONO } from '../components/iconSizes';
import { haceCuanto } from '../i18n/format';
import { t, tn } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { falloDeLaSesion, textoDeError } from './errors';
import { CredentialFields } from './CredentialFields';
import { DeleteAccountCard } from './DeleteAccountCard';
import { GoogleMark } from './GoogleMark';
import { PasswordCard } from './PasswordCard';
import { SignOutDialog } from './SignOutDialog';
import { Spinner } from '../components/Spinner';
import { useSync } from '../account/SyncProvider';
import { useAccountForm } from './useAccountForm';
import { useGoogleAvailable } from './useGoogleAvailable';

export function AccountSection() {
  const sync = useSync();
  const fallo = falloDeLaSesion(sync);
  return (
    <>
      {sync.isSignedIn ? <StatusCard /> : <SignInCard />}
      {fallo && (
        <p className="notice is-error" role="alert">
          {textoDeError(fallo)}
        </p>
      )}
      {sync.isSignedIn && <PasswordCard />}
      {sync.isSignedIn && <DeleteAccountCard />}
    </>
  );
}

function SignInCard() {
  const form = useAccountForm({ clearPasswordOnSuccess: true });
  const google = useGoogleAvailable();
  const signin = form.mode === 'signin';
  return (
    <form className="card" aria-labelledby="account-form-title" onSubmit={(e) => void form.submit(e)} noValidate>
      <header className="card-header">
        <h2 className="card-title" id="account-form-title">
          {t(signin ? 'Inicia sesión' : 'Crea tu cuenta')}
        </h2>
        <p className="card-subtitle">
          {t(
            'Con una cuenta, tus espacios, actividades y jornadas te siguen a todos tus equipos. Sin ella, todo se queda en este.',
          )}
        </p>
      </header>
      <div className="card-body account-form">
        {google && (
          <>
            <button
              type="button"
              className="button button-wide"
              disabled={form.busy}
              onClick={() => void form.google()}
            >
              <GoogleMark />
              {t('Continuar con Google')}
            </button>
            <div className="divider" role="separator">
              <span>{t('o con tu correo')}</span>
            </div>
          </>
        )}
        <CredentialFields form={form} />
      </div>
      <footer className="card-footer card-actions">
        <button type="button" className="mode-switch" disabled={form.busy} onClick={form.toggleMode}>
          {t(signin ? '¿No tienes cuenta? Crear una' : 'Ya tengo cuenta')}
        </button>
        <button type="submit" className="button button-primary" disabled={form.busy}>
          {form.busy && <Spinner />}
          {t(form.submitLabel)}
        </button>
      </footer>
    </form>
  );
}

function StatusCard() {
  const { email, status, pending, lastSyncedAt, syncNow } = useSync();
  const [leaving, setLeaving] = useState(false);
  const now = useNow(status !== 'syncing');
  const syncing = status === 'syncing';
  const state = status === 'error' ? 'error' : syncing ? 'syncing' : 'ok';
  const line =
    status === 'error'
      ? t('No se pudo sincronizar')
      : syncing
        ? t('Sincronizando…')
        : t('Sincronizado {cuando}', { cuando: haceCuanto(lastSyncedAt, now) });
  const Glyph = state === 'error' ? CloudSlash : state === 'syncing' ? ArrowsClockwise : CloudCheck;

  return (
    <section className="card" aria-labelledby="account-email">
      <div className="account-status">
        <span className={`account-glyph is-${state}`} aria-hidden="true">
          <Glyph size={ICONO.barra} />
          <span className="account-dot" />
        </span>
        <div className="account-texts">
          <h2 className="card-title account-email" id="account-email">
            {email}
          </h2>
          <p className="account-line tabular" role="status">
            {line}
            {pending > 0 && ` · ${tn(pending, '1 cambio por subir.', '{n} cambios por subir.')}`}
          </p>
        </div>
      </div>
      <p className="account-note">
        {t(
          'Tus espacios, actividades y jornadas se copian a todos tus equipos. Sin conexión todo sigue funcionando: los cambios se suben solos cuando vuelve.',
        )}
      </p>
      <footer className="card-footer card-actions">
        <button type="button" className="button" onClick={() => setLeaving(true)}>
          {t('Cerrar sesión')}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={syncing}
          onClick={() => void syncNow().catch(() => undefined)}
        >
          {syncing && <Spinner />}
          {t(syncing ? 'Sincronizando…' : 'Sincronizar ahora')}
        </button>
      </footer>
      <SignOutDialog open={leaving} onOpenChange={setLeaving} />
    </section>
  );
}
