import { describe, expect, it } from 'vitest';
import {
  DEFAULT_MAIL_CONFIG,
  canSave,
  canTest,
  fieldsToSave,
  formOf,
  hasUnsavedChanges,
  withSecurity,
} from './mailForm';
import type { MailConfig } from '../work/session/mail';

const stored: MailConfig = {
  ...DEFAULT_MAIL_CONFIG,
  host: 'smtp.example.com',
  username: 'ana',
  fromEmail: 'ana@example.com',
  hasPassword: true,
};

describe('the port follows the security only while it is the default', () => {
  it.each([
    ['starttls', '587', 'ssl', '465'],
    ['ssl', '465', 'none', '25'],
    ['none', '25', 'starttls', '587'],
    ['starttls', '2525', 'ssl', '2525'],
    ['starttls', 'abc', 'ssl', 'abc'],
  ] as const)('%s on %s, then %s: port %s', (from, port, to, expected) => {
    const form = { ...formOf(DEFAULT_MAIL_CONFIG), security: from, port };
    expect(withSecurity(form, to)).toMatchObject({ security: to, port: expected });
  });
});

describe('saving and testing', () => {
  const signedIn = { saving: false, signedIn: true };

  it('saves only real changes with host, username, sender address and a password', () => {
    const typed = { ...formOf(DEFAULT_MAIL_CONFIG), host: 'smtp.x', username: 'u', fromEmail: 'a@x', password: 'p' };
    expect(canSave(typed, DEFAULT_MAIL_CONFIG, signedIn)).toBe(true);
    expect(canSave({ ...typed, fromEmail: '   ' }, DEFAULT_MAIL_CONFIG, signedIn)).toBe(false);
    expect(canSave({ ...typed, host: ' ' }, DEFAULT_MAIL_CONFIG, signedIn)).toBe(false);
    expect(canSave({ ...typed, password: '' }, DEFAULT_MAIL_CONFIG, signedIn)).toBe(false);
    expect(canSave(typed, DEFAULT_MAIL_CONFIG, { saving: false, signedIn: false })).toBe(false);
    expect(canSave(typed, DEFAULT_MAIL_CONFIG, { saving: true, signedIn: true })).toBe(false);
    // With a stored password, the loaded record itself is no change; a new sender name is.
    expect(canSave(formOf(stored), stored, signedIn)).toBe(false);
    expect(canSave({ ...formOf(stored), fromName: 'Ana' }, stored, signedIn)).toBe(true);
  });

  it('counts a typed password and a port typed differently as changes, and tests only what is saved', () => {
    expect(hasUnsavedChanges({ ...formOf(stored), password: 'x' }, stored)).toBe(true);
    expect(hasUnsavedChanges({ ...formOf(stored), port: ' 587 ' }, stored)).toBe(false);
    expect(hasUnsavedChanges({ ...formOf(stored), port: '' }, stored)).toBe(true);
    expect(canTest(formOf(stored), stored, false)).toBe(true);
    expect(canTest({ ...formOf(stored), host: 'other' }, stored, false)).toBe(false);
    expect(canTest(formOf(stored), stored, true)).toBe(false);
    expect(canTest(formOf(DEFAULT_MAIL_CONFIG), DEFAULT_MAIL_CONFIG, false)).toBe(false);
  });

  it('sends trimmed texts and the password only when typed', () => {
    const form = { ...formOf(stored), host: ' smtp.example.com ', fromName: ' Ana ', port: '2525' };
    expect(fieldsToSave(form)).toEqual({
      host: 'smtp.example.com',
      port: 2525,
      security: 'starttls',
      username: 'ana',
      fromName: 'Ana',
      fromEmail: 'ana@example.com',
    });
    expect(fieldsToSave({ ...form, password: ' s3 ' }).password).toBe(' s3 ');
  });
});
