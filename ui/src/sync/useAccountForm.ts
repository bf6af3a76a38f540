// What the welcome screen and the account section's form share: the mode (sign in or
// create an account), the two fields, and the submit and Google actions with their busy
// mark. Failures land in the holder's `error`, which both screens show.

import { useCallback, useState, type FormEvent } from 'react';
import { clave } from '../i18n/translate';
import { esAltaDeCuentaPorBorrar, falloDeLaSesion } from './errors';
import { useSync } from '../account/SyncProvider';

export type FormMode = 'signin' | 'signup';

export function useAccountForm({ clearPasswordOnSuccess }: { clearPasswordOnSuccess: boolean }) {
  const sync = useSync();
  const { signIn, signUp, signInWithGoogle } = sync;
  const [mode, setMode] = useState<FormMode>('signin');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const complete = email.trim() !== '' && password !== '';

  const submit = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      if (busy || !complete) return;
      setBusy(true);
      try {
        await (mode === 'signin' ? signIn : signUp)(email.trim(), password);
        if (clearPasswordOnSuccess) setPassword('');
      } catch (e) {
        // A registration refused because that account waits for its deletion (its code,
        // `signup_pending_deletion`): signing in is how it is restored.
        if (esAltaDeCuentaPorBorrar(e)) setMode('signin');
      } finally {
        setBusy(false);
      }
    },
    [busy, complete, mode, signIn, signUp, email, password, clearPasswordOnSuccess],
  );

  const google = useCallback(async () => {
    if (busy) return;
    setBusy(true);
    try {
      await signInWithGoogle();
    } catch {
      /* shown through the holder's error */
    } finally {
      setBusy(false);
    }
  }, [busy, signInWithGoogle]);

  const toggleMode = useCallback(() => setMode((m) => (m === 'signin' ? 'signup' : 'signin')), []);

  /** The submit button's text: the action, or what the running submit is doing. */
  const submitLabel = busy
    ? sync.status === 'syncing'
      ? clave('Trayendo tus datos…')
      : clave('Iniciando sesión…')
    : mode === 'signin'
      ? clave('Iniciar sesión')
      : clave('Crear cuenta');

  return {
    mode,
    toggleMode,
    email,
    setEmail,
    password,
    setPassword,
    busy,
    complete,
    submit,
    google,
    submitLabel,
    /** The holder's last failure (text, code and status), or null. */
    error: falloDeLaSesion(sync),
  };
}
