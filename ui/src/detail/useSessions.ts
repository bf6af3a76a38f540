import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { invoke } from '../bridge';
import { queryKeys } from '../lib/queries';
import type { Task } from '../work/activities/api';
import type { SessionDay } from '../work/time/api';
import { groupSessionsByDay } from './rules';

const TASK_IN_KEY = queryKeys.sessions.length;

/**
 * The activity's recorded sessions by local day. They are read again when the activity's clock
 * changes (a start or a stop opens or closes a session), and the sessions shown stay until the
 * new read arrives; another activity starts with none, never with the one before's. A failed
 * read is logged and shows none.
 */
export function useSessionDays(task: Pick<Task, 'id' | 'runningSince' | 'elapsedMs'>, now: number): SessionDay[] {
  const { data } = useQuery({
    queryKey: [...queryKeys.sessions, task.id, task.runningSince, task.elapsedMs],
    queryFn: () =>
      invoke('listTaskSessions', { taskId: task.id }).catch((error: unknown) => {
        console.error('Error cargando las sesiones de la actividad', error);
        return [];
      }),
    placeholderData: (previous, previousQuery) =>
      previousQuery?.queryKey[TASK_IN_KEY] === task.id ? previous : undefined,
  });
  return useMemo(() => groupSessionsByDay(data ?? [], now), [data, now]);
}
