// The sections of the detail whose content other parts of the interface draw: the notes, the
// attachments and the activity feed. Each slot draws its whole section under the id it is
// given, so the section index can reach it.

import type { ComponentType } from 'react';
import type { Task } from '../work/activities/api';
import type { SessionDay } from '../work/time/api';
import { useSpaceData } from '../activities/spaceData';
import { ActivityFeed } from './feed/ActivityFeed';
import { FilesSection } from './files/FilesSection';
import { NotesSection } from './notes/NotesSection';

export interface SlotProps {
  /** The element id the section must carry. */
  sectionId: string;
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

/** The notes, saved through the space holder when the editor is left after a change. */
function NotesSlot({ sectionId, task }: SlotProps) {
  const { updateTaskDetails } = useSpaceData();
  const id = task.id;
  return (
    <NotesSection
      id={sectionId}
      taskId={id}
      markdown={task.notes}
      onSave={(markdown) => void updateTaskDetails(id, { notes: markdown })}
    />
  );
}

export const DETAIL_SLOTS: DetailSlots = {
  notes: NotesSlot,
  files: ({ sectionId, task, onCount, onLoaded }) => (
    <FilesSection key={task.id} id={sectionId} task={task} onCount={onCount} onLoaded={onLoaded} />
  ),
  activity: ({ sectionId, task, now, sessionDays, onCount, onLoaded }) => (
    <ActivityFeed
      key={task.id}
      id={sectionId}
      task={task}
      now={now}
      sessionDays={sessionDays}
      onCount={onCount}
      onLoaded={onLoaded}
    />
  ),
};
