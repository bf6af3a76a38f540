// Whether reminders can go out by e-mail. The service decides it for a signed-in account;
// without a session the answer is fixed: not allowed, an account is needed.

import { useQuery } from '@tanstack/react-query';
import { invoke } from '../bridge';
import { queryKeys } from '../lib/queries';
import { useSync } from './SyncProvider';
import type { EmailCapability } from '../work/session/api';

export type { EmailCapability };

/** The capability without a session. */
export const EMAIL_CAPABILITY_SIGNED_OUT: EmailCapability = {
  allowed: false,
  reason: 'ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS',
  transport: null,
};

/** Signed in, while the service's answer is awaited or after it could not be had. */
export const EMAIL_CAPABILITY_PENDING: EmailCapability = {
  allowed: false,
  reason: 'ok',
  transport: null,
};

/**
 * The e-mail reminder capability for the views: fixed without a session; signed in, the
 * service's answer, asked again whenever the account changes.
 */
export function useEmailCapability(): EmailCapability {
  const { isSignedIn, booting, userId } = useSync();
  const asks = isSignedIn && !booting;
  const { data } = useQuery({
    queryKey: [...queryKeys.emailCapability, userId],
    queryFn: () => invoke('emailCapability'),
    enabled: asks,
  });
  if (!asks) return EMAIL_CAPABILITY_SIGNED_OUT;
  return data ?? EMAIL_CAPABILITY_PENDING;
}
