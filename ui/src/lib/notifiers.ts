// In-process channels telling views that stored data changed. They are fed by the core's
// events, so every change made anywhere (this window, another window, a sync) reaches the
// views that show it. A listener that throws is logged and does not stop the others.

import { listen } from '../bridge';
import type { ActivityChange } from '../work/activities/api';

export interface Channel<T> {
  subscribe(listener: (payload: T) => void): () => void;
  emit(payload: T): void;
}

export function createChannel<T>(errorMessage: string): Channel<T> {
  const listeners = new Set<(payload: T) => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    emit(payload) {
      for (const listener of [...listeners]) {
        try {
          listener(payload);
        } catch (error) {
          console.error(errorMessage, error);
        }
      }
    },
  };
}

export const activityChanges = createChannel<ActivityChange>('Error avisando de un cambio de actividad');
export const afterSync = createChannel<null>('Error recargando tras el sync');
export const peopleReload = createChannel<null>('Error recargando los perfiles');

let connected = false;

/** Feeds the channels from the core's events; once per run. */
export function connectNotifiers(): void {
  if (connected) return;
  connected = true;
  listen('activity-change', (payload) => activityChanges.emit(payload));
  listen('after-sync', () => afterSync.emit(null));
  listen('people-reload', () => peopleReload.emit(null));
}
