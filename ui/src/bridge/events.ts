// Every event the core pushes to the interface, with the shape of its payload.
//
//   activity-change      something in the activity list changed:
//                        {tipo: "creada" | "guardada" | "borrada" | "varias",
//                         tarea?: the task as saved, id?: the task's id}
//                        "varias" means several changes at once: reload everything.
//   after-sync           a synchronisation round finished; reload what is shown.
//   people-reload        the people list changed; reload it.
//   deep-link://new-url  the app was opened through one or more pluro links;
//                        payload is the list of URLs, oldest first.
//   reminders-changed    what should be armed as reminder alarms may have changed
//                        (null payload): re-arm from upcomingNativeReminders.

import { listen } from './index';

export type ActivityChangeKind = 'creada' | 'guardada' | 'borrada' | 'varias';

export interface ActivityChange {
  tipo: ActivityChangeKind;
  tarea?: unknown;
  id?: string;
}

export interface EventPayloads {
  'activity-change': ActivityChange;
  'after-sync': unknown;
  'people-reload': unknown;
  'deep-link://new-url': string[];
  'reminders-changed': null;
}

export type EventName = keyof EventPayloads;

export const EVENT_NAMES: readonly EventName[] = [
  'activity-change',
  'after-sync',
  'people-reload',
  'deep-link://new-url',
  'reminders-changed',
];

/** Typed form of listen() for the events above. */
export function onEvent<E extends EventName>(
  event: E,
  cb: (payload: EventPayloads[E]) => void,
): () => void {
  return listen(event, (payload) => cb(payload as EventPayloads[E]));
}
