// The update check: which version runs, which one the maker's web site publishes, and whether
// the published one is newer. One holder per run of the interface, shared by every view that
// shows it (the sidebar's notice, the about section); the first of them to appear starts the
// checks: one at once, then one every 6 hours.

import { useEffect, useSyncExternalStore } from 'react';
import { leer, escribir } from '../lib/storage';
import { latestDesktopVersion } from '../platform/api';
import { getVersion } from './api';

/** How often the published version is asked for again while the interface runs. */
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

/** The version whose new-version notice the user closed ("Ahora no"). */
export const DISMISSED_VERSION_KEY = 'pluro-version-descartada';

/**
 * A version text as its numbers, or null when it does not parse: surrounding blanks and one
 * leading `v` or `V` are dropped, and everything from the first `-` on (a pre-release tag
 * counts as its release); what is left must be numbers separated by single dots. The numbers
 * stay texts without their leading zeros, so no size of number loses precision.
 */
export function parseVersion(text: string): string[] | null {
  let rest = text.trim();
  if (rest.startsWith('v') || rest.startsWith('V')) rest = rest.slice(1);
  const dash = rest.indexOf('-');
  if (dash >= 0) rest = rest.slice(0, dash);
  if (!/^\d+(\.\d+)*$/.test(rest)) return null;
  return rest.split('.').map((n) => n.replace(/^0+(?=\d)/, ''));
}

function compareNumbers(a: string, b: string): number {
  if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Number by number from the left, a missing number counting as 0; negative when `a` is older. */
export function compareVersions(a: readonly string[], b: readonly string[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const order = compareNumbers(a[i] ?? '0', b[i] ?? '0');
    if (order !== 0) return order;
  }
  return 0;
}

/** True when both versions are known and parse, and `latest` is the greater. */
export function isNewer(latest: string | null, running: string | null): boolean {
  if (latest === null || running === null) return false;
  const l = parseVersion(latest);
  const r = parseVersion(running);
  return l !== null && r !== null && compareVersions(l, r) > 0;
}

export interface UpdateState {
  /** The running version, once read. */
  actual: string | null;
  /** The latest published version, once a check got it; kept when a later check fails. */
  ultima: string | null;
  nueva: boolean;
  /** A check is running. */
  comprobando: boolean;
  /** The last check failed. */
  error: boolean;
  /** The version whose notice the user closed, or null. */
  descartada: string | null;
}

export interface UpdateCheckerDeps {
  readVersion: () => Promise<string>;
  fetchLatest: () => Promise<string>;
  readDismissed: () => string | null;
  writeDismissed: (version: string) => void;
  every?: number;
}

export interface UpdateChecker {
  getState: () => UpdateState;
  subscribe: (listener: () => void) => () => void;
  /** Runs a check; while one runs, another does nothing (the running one is answered). */
  check: () => Promise<void>;
  /** Starts the checks (one now, then one per period) the first time; later calls do nothing. */
  start: () => void;
  /** Closes the notice of the current latest version until a different one is published. */
  dismiss: () => void;
  /** Stops the periodic checks (tests). */
  stop: () => void;
}

export function createUpdateChecker(deps: UpdateCheckerDeps): UpdateChecker {
  let state: UpdateState = {
    actual: null,
    ultima: null,
    nueva: false,
    comprobando: false,
    error: false,
    descartada: deps.readDismissed(),
  };
  const listeners = new Set<() => void>();
  let running: Promise<void> | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let started = false;

  const set = (patch: Partial<UpdateState>) => {
    const next = { ...state, ...patch };
    next.nueva = isNewer(next.ultima, next.actual);
    state = next;
    for (const listener of listeners) listener();
  };

  const run = async () => {
    set({ comprobando: true });
    try {
      const actual = state.actual ?? (await deps.readVersion());
      if (state.actual === null) set({ actual });
      const ultima = await deps.fetchLatest();
      set({ ultima, error: false, comprobando: false });
    } catch (error) {
      console.warn('No se pudo comprobar si hay una versión nueva', error);
      set({ error: true, comprobando: false });
    }
  };

  const check = () => {
    if (running) return running;
    running = run().finally(() => {
      running = null;
    });
    return running;
  };

  return {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    check,
    start: () => {
      if (started) return;
      started = true;
      void check();
      timer = setInterval(() => void check(), deps.every ?? CHECK_EVERY_MS);
    },
    dismiss: () => {
      if (state.ultima === null) return;
      deps.writeDismissed(state.ultima);
      set({ descartada: state.ultima });
    },
    stop: () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
      started = false;
    },
  };
}

/** Whether the sidebar's new-version notice shows: a newer version the user has not closed. */
export function noticeShown(state: UpdateState): boolean {
  return state.nueva && state.ultima !== null && state.ultima !== state.descartada;
}

/** The interface's one update holder. */
export const updates = createUpdateChecker({
  readVersion: getVersion,
  fetchLatest: latestDesktopVersion,
  readDismissed: () => leer(DISMISSED_VERSION_KEY),
  writeDismissed: (version) => escribir(DISMISSED_VERSION_KEY, version),
});

/** The shared update state; the first view to use it starts the checks. */
export function useUpdates(): UpdateState {
  useEffect(() => {
    updates.start();
  }, []);
  return useSyncExternalStore(updates.subscribe, updates.getState);
}
