// Whether reminders can go out by e-mail, and how. The service decides it for a signed-in
// account; without a session the answer is fixed: not allowed, an account is needed.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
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
  hasVerifiedSmtp: false,
  managedAvailable: false,
  preferManaged: false,
  canChoose: false,
  reminderEmailEnabled: false,
};

/** Signed in, while the service's answer is awaited or after it could not be had. */
export const EMAIL_CAPABILITY_PENDING: EmailCapability = {
  allowed: false,
  reason: 'ok',
  transport: null,
  hasVerifiedSmtp: false,
  managedAvailable: false,
  preferManaged: false,
  canChoose: false,
  reminderEmailEnabled: true,
};

export interface EmailCapabilityHolder {
  capacidad: EmailCapability;
  /** A session exists, start-up is over and no answer came yet. */
  cargando: boolean;
  recargar: () => void;
  /** Chooses the sender; the service's answer replaces the capability. */
  elegirTransporte: (transport: 'managed' | 'smtp') => Promise<void>;
}

/**
 * The e-mail capability holder: fixed without a session; signed in, the service's answer,
 * asked again whenever the account changes (the query follows the user id) or on `recargar`.
 */
export function useEmailCapabilityHolder(): EmailCapabilityHolder {
  const { isSignedIn, booting, userId } = useSync();
  const client = useQueryClient();
  const asks = isSignedIn && !booting;
  const key = [...queryKeys.emailCapability, userId] as const;
  const { data, isPending } = useQuery({
    queryKey: key,
    queryFn: () => invoke('emailCapability'),
    enabled: asks,
  });
  const recargar = useCallback(() => {
    void client.invalidateQueries({ queryKey: queryKeys.emailCapability });
    void client.invalidateQueries({ queryKey: queryKeys.notificationPreferences });
  }, [client]);
  const elegirTransporte = useCallback(
    async (transport: 'managed' | 'smtp') => {
      const answer = await invoke('setEmailTransport', { transport });
      client.setQueryData([...queryKeys.emailCapability, userId], answer);
      void client.invalidateQueries({ queryKey: queryKeys.notificationPreferences });
    },
    [client, userId],
  );
  if (!asks) return { capacidad: EMAIL_CAPABILITY_SIGNED_OUT, cargando: false, recargar, elegirTransporte };
  return { capacidad: data ?? EMAIL_CAPABILITY_PENDING, cargando: isPending, recargar, elegirTransporte };
}

/** The e-mail reminder capability for the views. */
export function useEmailCapability(): EmailCapability {
  return useEmailCapabilityHolder().capacidad;
}
