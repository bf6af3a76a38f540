// The e-mail side of the notification preferences, kept by the service: e-mail reminders and
// the e-mail on a new activity. Without a session they are fixed (the session-less capability,
// no e-mail on new activities); signed in, the service's answer, asked again when the account
// changes or on `recargar`.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { invoke } from '../bridge';
import { queryKeys } from '../lib/queries';
import { EMAIL_CAPABILITY_PENDING, EMAIL_CAPABILITY_SIGNED_OUT } from './emailCapability';
import { useSync } from './SyncProvider';
import type { EmailPreference, NotificationPreferences } from '../work/session/mail';

export type { EmailPreference, NotificationPreferences };

export const PREFERENCES_SIGNED_OUT: NotificationPreferences = {
  capability: EMAIL_CAPABILITY_SIGNED_OUT,
  taskCreatedEmailEnabled: false,
};
export const PREFERENCES_PENDING: NotificationPreferences = {
  capability: EMAIL_CAPABILITY_PENDING,
  taskCreatedEmailEnabled: false,
};

export interface PreferencesHolder {
  preferencias: NotificationPreferences;
  cargando: boolean;
  recargar: () => void;
  /** Sets one flag on the service; its answer replaces the preferences (and the capability). */
  actualizar: (preference: EmailPreference, enabled: boolean) => Promise<void>;
}

export function useNotificationPreferences(): PreferencesHolder {
  const { isSignedIn, booting, userId } = useSync();
  const client = useQueryClient();
  const asks = isSignedIn && !booting;
  const { data, isPending } = useQuery({
    queryKey: [...queryKeys.notificationPreferences, userId],
    queryFn: () => invoke('notificationPreferences'),
    enabled: asks,
  });
  const recargar = useCallback(() => {
    void client.invalidateQueries({ queryKey: queryKeys.notificationPreferences });
  }, [client]);
  const actualizar = useCallback(
    async (preference: EmailPreference, enabled: boolean) => {
      const answer = await invoke('setNotificationPreference', { preference, enabled });
      client.setQueryData([...queryKeys.notificationPreferences, userId], answer);
      client.setQueryData([...queryKeys.emailCapability, userId], answer.capability);
    },
    [client, userId],
  );
  if (!asks) return { preferencias: PREFERENCES_SIGNED_OUT, cargando: false, recargar, actualizar };
  return { preferencias: data ?? PREFERENCES_PENDING, cargando: isPending, recargar, actualizar };
}
