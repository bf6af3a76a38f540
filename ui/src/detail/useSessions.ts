import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { invoke } from '../bridge';
import { queryKeys } from '../lib/queries';
import type { Task } from '../work/activities/api';
import type { SessionDay } from '../work/time/api';
import { groupSessionsByDay } from './rules';

/**
 * The activity's recorded sessions by local day. They are read again when the activity's clock
 * changes (a start or a stop opens or closes a session); a failed read shows none.
 */
export function useSessionDays(task: Pick<Task, 'id' | 'runningSince' | 'elapsedMs'>, now: number): SessionDay[] {
  const { data } = useQuery({
    queryKey: [...queryKeys.sessions, task.id, task.runningSince, task.elapsedMs],
    queryFn: () => invoke('listTaskSessions', { taskId: task.id }).catch(() => []),
    placeholderData: (previous) => previous,
  });
  return useMemo(() => groupSessionsByDay(data ?? [], now), [data, now]);
}
