// The password of the signed-in account: change it, or create one for an account that
// only ever signed in with Google. The service says which, again after every change.

import { useEffect, useState, type FormEvent } from 'react';
import { invoke } from '../bridge';
import { t } from '../i18n/translate';
import { textoDeError } from './errors';
import { revisarContrasena } from './rules';
import { useSync } from '../account/SyncProvider';

export function PasswordCard() {
  const { isSignedIn, booting } = useSync();
  const [hasPassword, setHasPassword] = useState<boolean | null>(null);
  const [asked, setAsked] = useState(0);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isSignedIn || booting) return;
    let live = true;
    invoke('passwordStatus').then(
      (answer) => live && setHasPassword(answer.hasPassword),
      () => live && setHasPassword(null),
    );
    return () => {
      live = false;
    };
  }, [isSignedIn, booting, asked]);

  const edited = (set: (v: string) => void) => (value: string) => {
    set(value);
    setSaved(false);
    setError(null);
  };
  const { valida, aviso } = revisarContrasena(next, again, hasPassword ? current : null);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!valida || saving) return;
    setSaving(true);
    setError(null);
    try {
      await invoke(
        'changePassword',
        hasPassword ? { newPassword: next, currentPassword: current } : { newPassword: next },
      );
      setCurrent('');
      setNext('');
      setAgain('');
      setSaved(true);
      setAsked((n) => n + 1);
    } catch (e) {
      setError(textoDeError(e));
    } finally {
      setSaving(false);
    }
  };

  if (hasPassword === null) {
    return (
      <section className="card" aria-labelledby="password-title">
        <header className="card-header">
          <h2 className="card-title" id="password-title">
            {t('Contraseña')}
          </h2>
          <p className="card-subtitle" role="status">
            {t('Cargando…')}
          </p>
        </header>
      </section>
    );
  }

  return (
    <form className="card" aria-labelledby="password-title" onSubmit={(e) => void save(e)} noValidate>
      <header className="card-header">
        <h2 className="card-title" id="password-title">
          {t('Contraseña')}
        </h2>
        <p className="card-subtitle">
          {hasPassword
            ? t('Cambia la contraseña con la que entras por correo.')
            : t(
                'Esta cuenta entró con Google y no tiene contraseña. Crea una para poder entrar también con tu correo, sin depender de Google.',
              )}
        </p>
      </header>
      <div className="card-body password-fields">
        {hasPassword && (
          <label className="field">
            <span className="field-label">{t('Contraseña actual')}</span>
            <input
              className="text-input"
              type="password"
              autoComplete="current-password"
              value={current}
              disabled={saving}
              onChange={(e) => edited(setCurrent)(e.target.value)}
            />
          </label>
        )}
        <label className="field">
          <span className="field-label">{t(hasPassword ? 'Contraseña nueva' : 'Contraseña')}</span>
          <input
            className="text-input"
            type="password"
            autoComplete="new-password"
            value={next}
            disabled={saving}
            onChange={(e) => edited(setNext)(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">{t('Repite la contraseña')}</span>
          <input
            className="text-input"
            type="password"
            autoComplete="new-password"
            value={again}
            disabled={saving}
            onChange={(e) => edited(setAgain)(e.target.value)}
          />
        </label>
        {(aviso || error) && (
          <p className="form-error" role="alert">
            {aviso ? t(aviso) : error}
          </p>
        )}
      </div>
      <footer className="card-footer card-actions">
        {saved && (
          <span className="saved-note" role="status">
            {t('Guardado')}
          </span>
        )}
        <button type="submit" className="button button-primary" disabled={!valida || saving}>
          {t(saving ? 'Guardando…' : hasPassword ? 'Cambiar contraseña' : 'Crear contraseña')}
        </button>
      </footer>
    </form>
  );
}
