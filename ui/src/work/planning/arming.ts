// Keeps the host's native reminder alarms in step with the stored reminders. Each re-arm
// sends the complete list, so overlapping re-arms end with the list of the last one.

import { invoke } from '../../bridge';
import { t } from '../../i18n/translate';
import { preferenciasDeAvisos } from '../../prefs/notifications';
import type { ReminderUnit } from './api';

const UNIDADES: Record<ReminderUnit, [string, string]> = {
  minute: ['minuto', 'minutos'],
  hour: ['hora', 'horas'],
  day: ['día', 'días'],
  week: ['semana', 'semanas'],
  month: ['mes', 'meses'],
};

/** "15 minutos antes", or "A la hora de la fecha límite" for a lead of 0, in the current language. */
export function etiquetaDeAviso(amount: number, unit: ReminderUnit): string {
  if (amount === 0) return t('A la hora de la fecha límite');
  const [singular, plural] = UNIDADES[unit];
  return t('{n} {unidad} antes', { n: amount, unidad: t(amount === 1 ? singular : plural) });
}

let permiso: Promise<boolean> | null = null;

/** Whether notifications may be shown: asked once per run, any failure counts as no. */
export function permisoDeAvisos(): Promise<boolean> {
  permiso ??= (async () => {
    try {
      if (typeof Notification === 'undefined' || Notification.permission === 'default') {
        if (await invoke('is_permission_granted')) return true;
        if (typeof Notification === 'undefined') return false;
        return (await Notification.requestPermission()) === 'granted';
      }
      return Notification.permission === 'granted';
    } catch {
      return false;
    }
  })();
  return permiso;
}

export async function cancelarAvisos(): Promise<void> {
  try {
    await invoke('reminders_disarm');
  } catch {
    /* nothing armed stays a problem: the next re-arm replaces the set */
  }
}

export async function reprogramarAvisos(): Promise<void> {
  try {
    if (!preferenciasDeAvisos().reminders) return await cancelarAvisos();
    const upcoming = (await invoke('upcomingNativeReminders')).slice(0, 64);
    if (upcoming.length === 0) return await cancelarAvisos();
    if (!(await permisoDeAvisos())) return;
    await invoke('reminders_arm', {
      alarms: upcoming.map((r) => ({
        at: r.remindAt,
        title: r.taskText,
        body: etiquetaDeAviso(r.leadAmount, r.leadUnit),
      })),
    });
  } catch {
    /* a failed re-arm leaves the previous set; the next one corrects it */
  }
}
