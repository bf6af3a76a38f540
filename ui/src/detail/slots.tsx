// The sections of the detail whose content other parts of the interface draw: the notes, the
// attachments and the activity feed. The detail draws each section's heading and place (so
// the section index can reach it) and hands the content to the component of its slot.

import type { ComponentType } from 'react';
import type { Task } from '../work/activities/api';
import type { SessionDay } from '../work/time/api';

export interface SlotProps {
  task: Task;
  /** The one-second ticker of the screen. */
  now: number;
  /** The activity's recorded sessions by local day, newest first. */
  sessionDays: readonly SessionDay[];
  /** How many items the section holds, for the section index; 0 shows no count. */
  onCount: (count: number) => void;
  /** The section's content has loaded: in window mode the activity column then scrolls to its end. */
  onLoaded: () => void;
}

export type SlotName = 'notes' | 'files' | 'activity';

export type DetailSlots = Record<SlotName, ComponentType<SlotProps>>;

const Empty: ComponentType<SlotProps> = () => null;

/** The slots as drawn today: their sections stand, with nothing in them yet. */
export const DETAIL_SLOTS: DetailSlots = { notes: Empty, files: Empty, activity: Empty };
