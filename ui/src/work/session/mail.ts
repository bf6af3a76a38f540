// The account's mail commands, as the core answers them: the mail server record (the
// service's, or this computer's read-only mirror, never with the password), the sender choice
// and the e-mail notification preferences.

import type { NoArgs } from '../../bridge/types';
import type { EmailCapability } from './api';

export type MailSecurity = 'ssl' | 'starttls' | 'none';

/** The mail server record. The password is write-only: `hasPassword` says one is stored. */
export interface MailConfig {
  host: string;
  port: number;
  security: MailSecurity;
  username: string;
  fromName: string;
  fromEmail: string;
  isVerified: boolean;
  /** The last test, epoch ms, or null. */
  lastTestedAt: number | null;
  hasPassword: boolean;
}

export interface MailConfigFields {
  host: string;
  port: number;
  security: MailSecurity;
  username: string;
  fromName: string;
  fromEmail: string;
  /** Only when typed; left out, the stored one stays. */
  password?: string | null;
}

export interface MailTestOutcome {
  success: boolean;
  message: string;
  config: MailConfig | null;
}

export interface NotificationPreferences {
  capability: EmailCapability;
  taskCreatedEmailEnabled: boolean;
}

export type EmailPreference = 'reminderEmailEnabled' | 'taskCreatedEmailEnabled';

export interface MailCommands {
  /** This computer's mirror, or null without one. */
  mailConfig: { args: NoArgs; result: MailConfig | null };
  /** The service's record, or null when it has none. */
  fetchMailConfig: { args: NoArgs; result: MailConfig | null };
  saveMailConfig: { args: MailConfigFields; result: MailConfig };
  /** The service mails the account's own address. */
  testMailConfig: { args: NoArgs; result: MailTestOutcome };
  /** Deletes the record on the service and the mirror here. */
  deleteMailConfig: { args: NoArgs; result: null };
  setEmailTransport: { args: { transport: 'managed' | 'smtp' }; result: EmailCapability };
  notificationPreferences: { args: NoArgs; result: NotificationPreferences };
  setNotificationPreference: {
    args: { preference: EmailPreference; enabled: boolean };
    result: NotificationPreferences;
  };
}
