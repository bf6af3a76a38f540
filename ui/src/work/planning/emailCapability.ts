// Whether reminders can go out by e-mail. The service decides it for a signed-in account;
// without a session the answer is fixed: not allowed, an account is needed.

/** The service's answer about e-mail reminders, as this computer sees it. */
export interface EmailCapability {
  allowed: boolean;
  /** `ok`, `ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS`, `SMTP_NOT_VERIFIED` or another code. */
  reason: string;
  /** The sender the service would use: the user's mail server or its own sending. */
  transport: 'smtp' | 'managed' | null;
}

/** The capability without a session. */
export const EMAIL_CAPABILITY_SIGNED_OUT: EmailCapability = {
  allowed: false,
  reason: 'ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS',
  transport: null,
};

/**
 * The e-mail reminder capability for the views. This computer has no account session, so it
 * is the session-less answer; the signed-in answer comes from the service once sign-in exists.
 */
export function useEmailCapability(): EmailCapability {
  return EMAIL_CAPABILITY_SIGNED_OUT;
}
