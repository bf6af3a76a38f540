// The focus page's data: every live activity with its space's name and colour, and the clock
// sessions for today's total, both read from the query cache. Read when the page opens; the
// cache follows the core's events (taskCache.ts): a saved activity replaced in place, the
// list read again after other changes and syncs, the sessions 400 ms after the last change.

import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { invoke } from '../bridge';
import { queryClient, queryKeys } from '../lib/queries';
import { connectTaskCache, takeTask } from '../activities/taskCache';
import { useSpaces } from '../activities/SpacesProvider';
import type { Task } from '../work/activities/api';
import { spaceColor } from '../work/spaces/colors';
import type { Session } from '../work/time/api';
import { focusLists, type FocusLists, type FocusTask } from './rules';

export interface FocusData extends FocusLists {
  tasks: FocusTask[];
  sessions: Session[];
  loaded: boolean;
  /** Replaces one activity with the core's answer (after a clock button or a save). */
  replace: (task: Task | null) => void;
  reload: () => void;
}

const readLiveTasks = () =>
  invoke('listTasks').catch((error: unknown) => {
    console.error('Error cargando las actividades con reloj', error);
    return [] as Task[];
  });
const readSessions = () => invoke('listSessions');

export function useFocusData(): FocusData {
  connectTaskCache();
  const { spaces } = useSpaces();
  // Read whenever the page opens; the cache keeps them up to date while it is shown.
  const tasksQuery = useQuery({
    queryKey: queryKeys.liveTasks,
    queryFn: readLiveTasks,
    refetchOnMount: 'always',
    structuralSharing: false,
  });
  // A failed read keeps today's totals at their previous values.
  const sessionsQuery = useQuery({
    queryKey: queryKeys.clockSessions,
    queryFn: readSessions,
    refetchOnMount: 'always',
  });
  const raw = tasksQuery.data ?? NO_TASKS;
  const sessions = sessionsQuery.data ?? NO_SESSIONS;

  const tasks = useMemo<FocusTask[]>(() => {
    const byKey = new Map(spaces.map((s) => [`${s.ownerId}/${s.id}`, s]));
    return raw.map((x) => {
      const space = byKey.get(`${x.ownerId}/${x.spaceId}`);
      return { ...x, spaceName: space?.name ?? '', spaceColor: spaceColor(x.spaceId, space?.color) };
    });
  }, [raw, spaces]);

  return {
    tasks,
    sessions,
    loaded: tasksQuery.data !== undefined,
    replace: replaceTask,
    reload: reloadLiveTasks,
    ...focusLists(tasks),
  };
}

const NO_TASKS: Task[] = [];
const NO_SESSIONS: Session[] = [];

/** Takes the core's answer for one activity (after a clock button or a save). */
function replaceTask(task: Task | null): void {
  if (task) takeTask(task, { add: false, tags: 'record' });
}

function reloadLiveTasks(): void {
  void queryClient.invalidateQueries({ queryKey: queryKeys.liveTasks });
}
