// What every page receives: the profile with its save operation and the notification
// preferences with their setter. The profile is read at start and again after every sync.

import { useQuery } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { afterSync } from '../lib/notifiers';
import { queryKeys, queryClient } from '../lib/queries';
import { guardarAvisos, preferenciasDeAvisos, type PreferenciasDeAvisos } from '../prefs/notifications';
import { getProfile, saveProfile as storeProfile, type Profile } from '../work/profile/api';

export interface PageContextValue {
  profile: Profile;
  saveProfile: (profile: Profile) => Promise<void>;
  notifications: PreferenciasDeAvisos;
  setNotifications: (next: PreferenciasDeAvisos) => void;
}

const EMPTY: Profile = { name: '', email: '', avatar: null };
const Context = createContext<PageContextValue | null>(null);

export function usePageContext(): PageContextValue {
  const value = useContext(Context);
  if (!value) throw new Error('usePageContext fuera de PageContextProvider');
  return value;
}

export function PageContextProvider({ children }: { children: ReactNode }) {
  const { data: profile = EMPTY } = useQuery({ queryKey: queryKeys.profile, queryFn: getProfile });
  const [notifications, setLocal] = useState(preferenciasDeAvisos);

  useEffect(
    () => afterSync.subscribe(() => void queryClient.refetchQueries({ queryKey: queryKeys.profile, exact: true })),
    [],
  );

  const saveProfile = useCallback(async (next: Profile) => {
    await storeProfile(next);
    queryClient.setQueryData(queryKeys.profile, { ...next, name: next.name.trim(), email: next.email.trim() });
  }, []);

  const setNotifications = useCallback((next: PreferenciasDeAvisos) => {
    guardarAvisos(next);
    setLocal(next);
  }, []);

  const value = useMemo(
    () => ({ profile, saveProfile, notifications, setNotifications }),
    [profile, saveProfile, notifications, setNotifications],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}
