// The focus page's data: every live activity with its space's name and colour, and the clock
// sessions for today's total. Read when the page opens, after a sync that brought changes and
// after activity changes (a saved activity replaced in place; sessions read 400 ms after the
// last change, so a burst of changes reads them once).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { cambiosDeActividad, despuesDelSync } from '../lib/notifiers';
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

export function useFocusData(): FocusData {
  const { spaces } = useSpaces();
  const [raw, setRaw] = useState<Task[]>([]);
  const [sessions, setSessions] = useState<Session[]>([]);
  const [loaded, setLoaded] = useState(false);

  const readTasks = useCallback(() => {
    invoke('listTasks')
      .then((list) => {
        setRaw(list);
        setLoaded(true);
      })
      .catch((error: unknown) => {
        console.error('Error cargando las actividades con reloj', error);
        setRaw([]);
        setLoaded(true);
      });
  }, []);
  const readSessions = useCallback(() => {
    invoke('listSessions')
      .then(setSessions)
      .catch(() => undefined); // today's totals keep their previous values
  }, []);

  const sessionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    readTasks();
    readSessions();
    const offChange = cambiosDeActividad.suscribir((change) => {
      if (change.tipo === 'guardada') setRaw((list) => list.map((x) => (x.id === change.tarea.id ? change.tarea : x)));
      else readTasks();
      if (sessionTimer.current) clearTimeout(sessionTimer.current);
      sessionTimer.current = setTimeout(readSessions, 400);
    });
    const offSync = despuesDelSync.suscribir(() => {
      readTasks();
      readSessions();
    });
    return () => {
      offChange();
      offSync();
      if (sessionTimer.current) clearTimeout(sessionTimer.current);
    };
  }, [readTasks, readSessions]);

  const tasks = useMemo<FocusTask[]>(() => {
    const byKey = new Map(spaces.map((s) => [`${s.ownerId}/${s.id}`, s]));
    return raw.map((x) => {
      const space = byKey.get(`${x.ownerId}/${x.spaceId}`);
      return { ...x, spaceName: space?.name ?? '', spaceColor: spaceColor(x.spaceId, space?.color) };
    });
  }, [raw, spaces]);

  const replace = useCallback((task: Task | null) => {
    if (task) setRaw((list) => list.map((x) => (x.id === task.id ? task : x)));
  }, []);

  return { tasks, sessions, loaded, replace, reload: readTasks, ...focusLists(tasks) };
}
