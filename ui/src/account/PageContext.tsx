// What every page receives: the profile with its save operation, and the sound and
// notification preferences with their setters. The profile is read at start and again after
// every sync. Setting the notification preferences keeps the native alarms in step at once:
// the reminders are re-armed or cancelled as their switch says, and the pomodoro alarms are
// disarmed when theirs goes off.

import { useQuery } from '@tanstack/react-query';
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { afterSync } from '../lib/notifiers';
import { queryKeys, queryClient } from '../lib/queries';
import { guardarAvisos, preferenciasDeAvisos, type PreferenciasDeAvisos } from '../prefs/notifications';
import { soundSettings, subscribeSoundSettings, writeSoundSettings, type SoundSettings } from '../sound/sound';
import { reprogramarAvisos } from '../work/planning/arming';
import { getProfile, saveProfile as storeProfile, type Profile } from '../work/profile/api';

export interface PageContextValue {
  profile: Profile;
  saveProfile: (profile: Profile) => Promise<void>;
  sound: SoundSettings;
  /** Stores the settings and applies them at once (the ambient sound included). */
  setSound: (next: SoundSettings) => void;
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
  const sound = useSyncExternalStore(subscribeSoundSettings, soundSettings);

  useEffect(
    () => afterSync.subscribe(() => void queryClient.refetchQueries({ queryKey: queryKeys.profile, exact: true })),
    [],
  );

  const saveProfile = useCallback(async (next: Profile) => {
    await storeProfile(next);
    queryClient.setQueryData(queryKeys.profile, { ...next, name: next.name.trim(), email: next.email.trim() });
  }, []);

  const setNotifications = useCallback((next: PreferenciasDeAvisos) => {
    const remindersBefore = preferenciasDeAvisos().reminders;
    guardarAvisos(next);
    setLocal(next);
    // The re-arm reads the stored switch: off cancels every reminder alarm, on arms them again.
    if (next.reminders !== remindersBefore) void reprogramarAvisos();
  }, []);

  const value = useMemo(
    () => ({ profile, saveProfile, sound, setSound: writeSoundSettings, notifications, setNotifications }),
    [profile, saveProfile, sound, notifications, setNotifications],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}
