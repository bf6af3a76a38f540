// What the space screen draws from other parts of the interface: the activity detail, the
// workday strip and the workday badge. The shell, which composes the pages, hands them in,
// so the space screen never imports another page's folder.

import { createContext, useContext, type ComponentType } from 'react';

export interface HomeSlots {
  /** The detail of the open activity (none: closed), with the screen's clock. */
  Detail: ComponentType<{ taskId: string | null; now: number; onOpen: (id: string) => void; onClose: () => void }>;
  /** Drawn in the strip above quick add, before the pomodoro's. */
  Strip: ComponentType;
  /** Drawn in the header after the space's name. */
  Badge: ComponentType;
}

export const HomeSlotsContext = createContext<HomeSlots | null>(null);

export function useHomeSlots(): HomeSlots {
  const slots = useContext(HomeSlotsContext);
  if (!slots) throw new Error('useHomeSlots outside HomePage');
  return slots;
}
