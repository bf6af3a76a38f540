// The spaces holder: the list of spaces, the active one, the pending counts and the space
// operations. Every write is one core command whose answer updates the cached list in
// place; nothing reloads the whole list to show one change.

import { useQuery } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../bridge';
import { activityChanges, afterSync } from '../lib/notifiers';
import { queryKeys, queryClient } from '../lib/queries';
import { escribir, leer, PREFERENCIAS } from '../lib/storage';
import { throttleBothEdges } from '../lib/throttle';
import type { Priority } from '../work/activities/api';
import type { Direction, PendingCounts, Space, SpaceIcon } from '../work/spaces/api';
import { SEED_SPACE_KEY, spaceKey, parseSpaceKey } from './spaceKey';

export interface SpacesValue {
  spaces: Space[];
  activeSpaceId: string;
  activeOwnerId: string;
  activeSpace: Space | null;
  loading: boolean;
  pendingCounts: Record<string, number>;
  pendingByPriority: Record<Priority, number>;
  pendingTotal: number;
  selectSpace: (ownerId: string, spaceId: string) => void;
  createSpace: (name: string) => Promise<Space | null>;
  renameSpace: (ownerId: string, spaceId: string, name: string) => Promise<void>;
  setSpaceIcon: (ownerId: string, spaceId: string, icon: SpaceIcon | null) => Promise<void>;
  setSpaceColor: (ownerId: string, spaceId: string, color: string | null) => Promise<void>;
  removeSpace: (ownerId: string, spaceId: string) => Promise<void>;
  moveSpace: (spaceId: string, direction: Direction) => Promise<void>;
  countTasks: (ownerId: string, spaceId: string) => Promise<number>;
  refreshPending: () => void;
}

const SpacesContext = createContext<SpacesValue | null>(null);

export function useSpaces(): SpacesValue {
  const value = useContext(SpacesContext);
  if (!value) throw new Error('useSpaces fuera de SpacesProvider');
  return value;
}

const NO_PENDING: PendingCounts = { porEspacio: {}, porPrioridad: { low: 0, medium: 0, high: 0, urgent: 0 }, total: 0 };

async function readSpaces(): Promise<Space[]> {
  try {
    return await invoke('listSpaces');
  } catch (error) {
    console.error('Error cargando espacios', error);
    throw error;
  }
}

async function readPending(): Promise<PendingCounts> {
  try {
    return await invoke('countPending');
  } catch (error) {
    console.error('Error contando actividades pendientes', error);
    throw error;
  }
}

/** Re-reads the pending counts; a failure keeps the previous ones. */
function refetchPending(): void {
  void queryClient.refetchQueries({ queryKey: queryKeys.pending, exact: true });
}

/** Swaps one space in the cached list for the core's answer. */
function replaceSpace(space: Space | null) {
  if (!space) return;
  queryClient.setQueryData<Space[]>(queryKeys.spaces, (list) =>
    list?.map((s) => (s.id === space.id && s.ownerId === space.ownerId ? space : s)),
  );
}

export function SpacesProvider({ children }: { children: ReactNode }) {
  const [storedKey, setStoredKey] = useState(() => leer(PREFERENCIAS.espacio) ?? SEED_SPACE_KEY);
  const spacesQuery = useQuery({ queryKey: queryKeys.spaces, queryFn: readSpaces });
  const pendingQuery = useQuery({ queryKey: queryKeys.pending, queryFn: readPending });
  const spaces = useMemo(() => spacesQuery.data ?? [], [spacesQuery.data]);

  // The stored choice holds while its space exists; else the first space, else the seed.
  const activeKey = useMemo(() => {
    if (!spacesQuery.data) return storedKey;
    if (spaces.some((s) => spaceKey(s.ownerId, s.id) === storedKey)) return storedKey;
    return spaces.length > 0 ? spaceKey(spaces[0].ownerId, spaces[0].id) : SEED_SPACE_KEY;
  }, [spaces, spacesQuery.data, storedKey]);
  const { ownerId: activeOwnerId, spaceId: activeSpaceId } = parseSpaceKey(activeKey);
  const activeSpace = spaces.find((s) => s.id === activeSpaceId && s.ownerId === activeOwnerId) ?? null;

  const selectSpace = useCallback((ownerId: string, spaceId: string) => {
    const key = spaceKey(ownerId, spaceId);
    escribir(PREFERENCIAS.espacio, key);
    setStoredKey(key);
  }, []);

  // Pending counts follow activity changes through a 250 ms throttle on both edges.
  const throttle = useRef(throttleBothEdges(refetchPending, 250));
  useEffect(() => {
    const pending = throttle.current;
    const offChanges = activityChanges.subscribe(() => pending());
    const offSync = afterSync.subscribe(() => {
      void queryClient.refetchQueries({ queryKey: queryKeys.spaces, exact: true });
      pending();
    });
    return () => {
      offChanges();
      offSync();
      pending.cancel();
    };
  }, []);

  const createSpace = useCallback(
    async (name: string) => {
      if (!name.trim()) return null;
      const space = await invoke('createSpace', { name });
      if (!space) return null;
      // A new space is the user's own: last among the own ones, before the shared ones.
      queryClient.setQueryData<Space[]>(queryKeys.spaces, (list = []) => {
        const firstShared = list.findIndex((s) => s.ownerId !== '');
        return firstShared < 0 ? [...list, space] : [...list.slice(0, firstShared), space, ...list.slice(firstShared)];
      });
      selectSpace(space.ownerId, space.id);
      return space;
    },
    [selectSpace],
  );

  const renameSpace = useCallback(async (ownerId: string, spaceId: string, name: string) => {
    if (!name.trim()) return;
    replaceSpace(await invoke('renameSpace', { ownerId, spaceId, name }));
  }, []);

  const setSpaceIcon = useCallback(async (ownerId: string, spaceId: string, icon: SpaceIcon | null) => {
    replaceSpace(await invoke('setSpaceIcon', { ownerId, spaceId, icon }));
  }, []);

  const setSpaceColor = useCallback(async (ownerId: string, spaceId: string, color: string | null) => {
    replaceSpace(await invoke('setSpaceColor', { ownerId, spaceId, color }));
  }, []);

  const removeSpace = useCallback(
    async (ownerId: string, spaceId: string) => {
      const list = queryClient.getQueryData<Space[]>(queryKeys.spaces) ?? [];
      if (list.length <= 1) return;
      if (!(await invoke('removeSpace', { ownerId, spaceId }))) return;
      const rest = list.filter((s) => !(s.id === spaceId && s.ownerId === ownerId));
      queryClient.setQueryData<Space[]>(queryKeys.spaces, rest);
      if (activeKey === spaceKey(ownerId, spaceId) && rest.length > 0) selectSpace(rest[0].ownerId, rest[0].id);
      refetchPending();
    },
    [activeKey, selectSpace],
  );

  const moveSpace = useCallback(async (spaceId: string, direction: Direction) => {
    queryClient.setQueryData<Space[]>(queryKeys.spaces, await invoke('moveSpace', { spaceId, direction }));
  }, []);

  const countTasks = useCallback(
    (ownerId: string, spaceId: string) => invoke('countSpaceTasks', { ownerId, spaceId }),
    [],
  );

  const pending = pendingQuery.data ?? NO_PENDING;
  const value = useMemo<SpacesValue>(
    () => ({
      spaces,
      activeSpaceId,
      activeOwnerId,
      activeSpace,
      loading: spacesQuery.isPending,
      pendingCounts: pending.porEspacio,
      pendingByPriority: pending.porPrioridad,
      pendingTotal: pending.total,
      selectSpace,
      createSpace,
      renameSpace,
      setSpaceIcon,
      setSpaceColor,
      removeSpace,
      moveSpace,
      countTasks,
      refreshPending: refetchPending,
    }),
    [
      spaces,
      activeSpaceId,
      activeOwnerId,
      activeSpace,
      spacesQuery.isPending,
      pending,
      selectSpace,
      createSpace,
      renameSpace,
      setSpaceIcon,
      setSpaceColor,
      removeSpace,
      moveSpace,
      countTasks,
    ],
  );
  return <SpacesContext.Provider value={value}>{children}</SpacesContext.Provider>;
}
