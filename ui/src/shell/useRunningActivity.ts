// The activity the running card follows: the most recently started running one, or, after
// it was paused, that same activity until it is completed or deleted.

import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { activityChanges, afterSync } from '../lib/notifiers';
import type { Task } from '../work/activities/api';

function isRunning(task: Task): boolean {
  return task.runningSince !== null && !task.done;
}

export function useRunningActivity(): [Task | null, (task: Task | null) => void] {
  const [task, setTask] = useState<Task | null>(null);
  const current = useRef<Task | null>(null);
  const generation = useRef(0);

  const keep = useCallback((next: Task | null) => {
    current.current = next;
    setTask(next);
  }, []);

  // One load at a time counts: a refresh started later makes earlier answers stale.
  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const running = await invoke('getRunningTask');
      if (mine !== generation.current) return;
      if (running) return keep(running);
      const followed = current.current;
      if (!followed) return;
      const again = await invoke('getTask', { id: followed.id });
      if (mine !== generation.current) return;
      keep(again && !again.done ? { ...again, tags: followed.tags } : null);
    } catch (error) {
      console.error('Error leyendo la actividad en marcha', error);
    }
  }, [keep]);

  useEffect(() => {
    const gen = generation;
    void Promise.resolve().then(refresh);
    const offChange = activityChanges.subscribe((change) => {
      const followed = current.current;
      if (change.tipo === 'guardada') {
        const saved = change.tarea;
        if (isRunning(saved)) {
          generation.current++;
          keep(saved);
        } else if (followed && saved.id === followed.id) {
          keep(saved.done ? null : saved);
          void refresh();
        }
      } else if (change.tipo === 'borrada') {
        if (followed && (change.id === followed.id || change.id === followed.parentId)) {
          generation.current++;
          keep(null);
        }
      } else if (change.tipo === 'varias') {
        void refresh();
      }
    });
    const offSync = afterSync.subscribe(() => void refresh());
    return () => {
      gen.current++;
      offChange();
      offSync();
    };
  }, [keep, refresh]);

  return [task, keep];
}
