// The "Correo" cell of a row of the notifications table. Whether an e-mail goes out is the
// service's to say; until its preferences are read here, the cell shows what the service
// would be assumed to hold (reminder e-mails on for an account, nothing without one) and
// cannot be changed.

import { useSync } from '../account/SyncProvider';
import { clave, t } from '../i18n/translate';
import { Switch } from './parts';

const LABELS = {
  reminders: clave('Correo electrónico de Recordatorios'),
  taskCreated: clave('Correo electrónico al crear tarea'),
};

export function NotificationEmailCell({ kind }: { kind: 'pomodoro' | 'reminders' | 'taskCreated' }) {
  const { isSignedIn } = useSync();
  if (kind === 'pomodoro') return <span className="notify-not-applicable">{t('— no aplica')}</span>;
  const pending = kind === 'reminders' && isSignedIn;
  return <Switch checked={pending} onCheckedChange={() => undefined} label={t(LABELS[kind])} disabled />;
}
