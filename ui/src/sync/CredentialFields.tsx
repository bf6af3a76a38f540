// The e-mail and password fields of both account forms (the welcome screen and the account
// section), so the two always ask the same way and offer the same browser autofill hints.
import { t } from '../i18n/translate';
import type { useAccountForm } from './useAccountForm';

export function CredentialFields({
  form,
  autoFocus = false,
}: {
  form: ReturnType<typeof useAccountForm>;
  autoFocus?: boolean;
}) {
  return (
    <>
      <label className="field">
        <span className="field-label">{t('Correo')}</span>
        <input
          className="text-input"
          type="email"
          autoComplete="email"
          autoFocus={autoFocus}
          value={form.email}
          disabled={form.busy}
          onChange={(e) => form.setEmail(e.target.value)}
        />
      </label>
      <label className="field">
        <span className="field-label">{t('Contraseña')}</span>
        <input
          className="text-input"
          type="password"
          autoComplete={form.mode === 'signin' ? 'current-password' : 'new-password'}
          value={form.password}
          disabled={form.busy}
          onChange={(e) => form.setPassword(e.target.value)}
        />
      </label>
    </>
  );
}
