// The "Correo" cell of a row of the notifications table. Pomodoro has no e-mail; the reminders
// and new-activity rows are switches of the service's preferences. A flip sends only its own
// flag, the opposite of what is shown; while it is being saved that switch is disabled and any
// other flip is ignored. Below the table, NotificationEmailNotice explains the capability.

import { useState } from 'react';
import { t } from '../i18n/translate';
import { textoDeError } from '../account/errors';
import { useNotificationPreferences, type EmailPreference } from '../account/notificationPreferences';
import { useSync } from '../account/SyncProvider';
import { ResultBox, Switch } from './parts';
import '../styles/mail.css';

type Kind = 'pomodoro' | 'reminders' | 'taskCreated';

const FLAGS: Record<Exclude<Kind, 'pomodoro'>, { preference: EmailPreference; label: string }> = {
  reminders: { preference: 'reminderEmailEnabled', label: 'Correo electrónico de Recordatorios' },
  taskCreated: { preference: 'taskCreatedEmailEnabled', label: 'Correo electrónico al crear tarea' },
};

// One flip at a time across every cell of the table.
let flipping = false;

export function NotificationEmailCell({ kind }: { kind: Kind }) {
  const { isSignedIn } = useSync();
  const { preferencias, actualizar } = useNotificationPreferences();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (kind === 'pomodoro') return <span className="mail-email-cell">{t('— no aplica')}</span>;
  const { preference, label } = FLAGS[kind];
  const value =
    preference === 'reminderEmailEnabled'
      ? preferencias.capability.reminderEmailEnabled
      : preferencias.taskCreatedEmailEnabled;

  const flip = async () => {
    if (flipping) return;
    flipping = true;
    setSaving(true);
    setError(null);
    try {
      await actualizar(preference, !value);
    } catch (e) {
      setError(textoDeError(e));
    } finally {
      flipping = false;
      setSaving(false);
    }
  };

  return (
    <span className="mail-email-cell">
      <Switch checked={value} label={t(label)} disabled={saving || !isSignedIn} onCheckedChange={() => void flip()} />
      {error && <ResultBox tone="error">{error}</ResultBox>}
    </span>
  );
}

/** The box under the notifications table that says why e-mail may not go out. */
export function NotificationEmailNotice() {
  const { preferencias } = useNotificationPreferences();
  const reason = preferencias.capability.reason;
  if (reason === 'ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS') {
    return <ResultBox tone="info">{t('Hace falta una cuenta para recibir avisos por correo.')}</ResultBox>;
  }
  if (reason === 'SMTP_NOT_VERIFIED') {
    return (
      <ResultBox tone="warning">
        {t('Tu servidor está sin probar, así que ahora mismo no saldría ningún correo. Pruébalo en Correo.')}
      </ResultBox>
    );
  }
  return null;
}
