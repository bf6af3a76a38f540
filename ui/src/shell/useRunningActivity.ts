// The activity the running card follows: the most recently started running one, or, after
// it was paused, that same activity until it is completed or deleted. Its record lives in
// the query cache (taskCache.ts), where every save, answer or event, patches it, with the
// activity's tags as the cached lists hold them.

import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { connectTaskCache, readRunningTask, takeTask } from '../activities/taskCache';
import { queryKeys } from '../lib/queries';
import type { Task } from '../work/activities/api';

/** Takes the core's answer to one of the card's buttons. */
function takeAnswer(task: Task | null): void {
  if (task) takeTask(task, { add: false, tags: 'record' });
}

export function useRunningActivity(): [Task | null, (task: Task | null) => void] {
  connectTaskCache();
  const query = useQuery({ queryKey: queryKeys.running, queryFn: readRunningTask });
  const { error } = query;
  useEffect(() => {
    if (error) console.error('Error leyendo la actividad en marcha', error);
  }, [error]);
  return [query.data ?? null, takeAnswer];
}
