// On-screen notification preferences of this computer. Read once and kept in memory; every
// change writes the whole object back. Turning the pomodoro alerts off disarms the alarms
// already set, so none rings after the switch.

import { invoke } from '../bridge';
import { escribir, leer } from '../lib/storage';

export interface PreferenciasDeAvisos {
  pomodoro: boolean;
  reminders: boolean;
  taskCreated: boolean;
}

const KEY = 'mirel-notifications';
const DEFAULTS: PreferenciasDeAvisos = { pomodoro: true, reminders: true, taskCreated: false };

export function leerAvisos(raw: string | null): PreferenciasDeAvisos {
  let stored: unknown = null;
  try {
    stored = raw === null ? null : JSON.parse(raw);
  } catch {
    stored = null;
  }
  const object = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const flag = (name: keyof PreferenciasDeAvisos) =>
    typeof object[name] === 'boolean' ? object[name] : DEFAULTS[name];
  return { pomodoro: flag('pomodoro'), reminders: flag('reminders'), taskCreated: flag('taskCreated') };
}

let actuales: PreferenciasDeAvisos | null = null;

export function preferenciasDeAvisos(): PreferenciasDeAvisos {
  actuales ??= leerAvisos(leer(KEY));
  return actuales;
}

export function guardarAvisos(next: PreferenciasDeAvisos): void {
  const before = preferenciasDeAvisos();
  actuales = next;
  escribir(KEY, JSON.stringify(next));
  if (before.pomodoro && !next.pomodoro) invoke('pomodoro_disarm').catch(() => undefined);
}

/**
 * Whether the desktop lets this application show notifications now, asked afresh: while the
 * web view has not decided, the host answers; any failure counts as not allowed.
 */
export async function avisosPermitidos(): Promise<boolean> {
  try {
    if (typeof Notification === 'undefined' || Notification.permission === 'default') {
      return await invoke('is_permission_granted');
    }
    return Notification.permission === 'granted';
  } catch {
    return false;
  }
}

/**
 * Shows one notification at once, after asking for permission (once per run, as every alarm
 * does); answers whether it was shown.
 */
export async function mostrarAhora(title: string, body: string, permiso: () => Promise<boolean>): Promise<boolean> {
  try {
    if (!(await permiso())) return false;
    return await invoke('notification_show', { title, body });
  } catch {
    return false;
  }
}
