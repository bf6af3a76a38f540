// Draws nothing: re-arms the native reminder alarms once at start and after every sync,
// and whenever the core says what is due to ring may have changed.

import { useEffect } from 'react';
import { listen } from '../bridge';
import { afterSync } from '../lib/notifiers';
import { reprogramarAvisos } from '../work/planning/arming';

export function ReminderRearm() {
  useEffect(() => {
    void reprogramarAvisos();
    const offSync = afterSync.subscribe(() => void reprogramarAvisos());
    const offCore = listen('reminders-changed', () => void reprogramarAvisos());
    return () => {
      offSync();
      offCore();
    };
  }, []);
  return null;
}
