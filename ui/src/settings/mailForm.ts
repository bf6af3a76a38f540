// The rules of the mail server form, apart from its drawing: the default record, the port that
// follows the security, what counts as an unsaved change, and when saving and testing are open.

import type { MailConfig, MailConfigFields, MailSecurity } from '../work/session/mail';

export const DEFAULT_PORTS: Readonly<Record<MailSecurity, number>> = { none: 25, starttls: 587, ssl: 465 };

/** The record the form shows when the service has none. */
export const DEFAULT_MAIL_CONFIG: MailConfig = {
  host: '',
  port: 587,
  security: 'starttls',
  username: '',
  fromName: '',
  fromEmail: '',
  isVerified: false,
  lastTestedAt: null,
  hasPassword: false,
};

/** What the fields hold; the port as typed. */
export interface MailForm {
  host: string;
  port: string;
  security: MailSecurity;
  username: string;
  password: string;
  fromName: string;
  fromEmail: string;
}

export function formOf(config: MailConfig): MailForm {
  return {
    host: config.host,
    port: String(config.port),
    security: config.security,
    username: config.username,
    password: '',
    fromName: config.fromName,
    fromEmail: config.fromEmail,
  };
}

/** The port typed; anything that is not a whole number counts as 0. */
export function portOf(text: string): number {
  return /^\s*\d+\s*$/.test(text) ? Number.parseInt(text, 10) : 0;
}

/**
 * A new security, and with it its default port, but only when the port still is the old
 * security's default: a port the user chose stays.
 */
export function withSecurity(form: MailForm, security: MailSecurity): MailForm {
  const followsDefault = portOf(form.port) === DEFAULT_PORTS[form.security];
  return { ...form, security, port: followsDefault ? String(DEFAULT_PORTS[security]) : form.port };
}

export function hasUnsavedChanges(form: MailForm, loaded: MailConfig): boolean {
  return (
    form.password !== '' ||
    form.host !== loaded.host ||
    portOf(form.port) !== loaded.port ||
    form.security !== loaded.security ||
    form.username !== loaded.username ||
    form.fromName !== loaded.fromName ||
    form.fromEmail !== loaded.fromEmail
  );
}

export function canSave(form: MailForm, loaded: MailConfig, state: { saving: boolean; signedIn: boolean }): boolean {
  return (
    hasUnsavedChanges(form, loaded) &&
    form.host.trim() !== '' &&
    form.username.trim() !== '' &&
    form.fromEmail.trim() !== '' &&
    (loaded.hasPassword || form.password !== '') &&
    !state.saving &&
    state.signedIn
  );
}

export function canTest(form: MailForm, loaded: MailConfig, testing: boolean): boolean {
  return !testing && loaded.hasPassword && !hasUnsavedChanges(form, loaded);
}

/** What saving sends: texts trimmed (the sender name too), the password only when typed. */
export function fieldsToSave(form: MailForm): MailConfigFields {
  const fields: MailConfigFields = {
    host: form.host.trim(),
    port: portOf(form.port),
    security: form.security,
    username: form.username.trim(),
    fromName: form.fromName.trim(),
    fromEmail: form.fromEmail.trim(),
  };
  if (form.password !== '') fields.password = form.password;
  return fields;
}
