// The spreadsheet's rows: one per activity, every cell already a text in the interface's
// language, so the workbook shows exactly what the person reads here.

import { formatearHora } from '../i18n/format';
import { t } from '../i18n/translate';
import type { ExportRow } from '../platform/api';
import type { Task } from '../work/activities/api';
import type { Status } from '../work/spaces/api';

/** The clock's total at `now`: what it had gathered, plus the stretch still running. */
export function elapsedAt(task: Pick<Task, 'elapsedMs' | 'runningSince'>, now: number): number {
  const running = task.runningSince == null ? 0 : Math.max(0, now - task.runningSince);
  return Math.max(0, task.elapsedMs) + running;
}

/** A duration as HH:MM:SS; the hours go past 24 (a 30-hour total reads 30:00:00). */
export function hhmmss(ms: number): string {
  const total = Math.floor(Math.max(0, ms) / 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(total / 3600))}:${two(Math.floor(total / 60) % 60)}:${two(total % 60)}`;
}

/** Where the activity stands, as the "Progreso" column says it. */
export function progressOf(task: Pick<Task, 'done' | 'runningSince' | 'startedAt'>): string {
  if (task.done) return t('Completada');
  if (task.runningSince != null) return t('En curso');
  if (task.startedAt != null) return t('Pausada');
  return t('Sin iniciar');
}

// The bridge carries JSON text, which cannot hold half of a surrogate pair: such a leftover
// (from text pasted in pieces) becomes the replacement character instead of failing the export.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
function wellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/** One row per activity, in the order given, with running clocks counted up to `now`. */
export function exportRows(tasks: readonly Task[], statuses: readonly Status[], now: number): ExportRow[] {
  const statusName = new Map(statuses.map((s) => [s.id, s.name]));
  return tasks.map((task) => {
    const row: ExportRow = {
      actividad: task.text,
      status: (task.statusId != null && statusName.get(task.statusId)) || '',
      progreso: progressOf(task),
      tags: task.tags.map((tag) => tag.name).join(', '),
      inicio: task.startedAt != null ? formatearHora(task.startedAt) : '',
      fin: task.finishedAt != null ? formatearHora(task.finishedAt) : '',
      tiempo: task.startedAt != null ? hhmmss(elapsedAt(task, now)) : '',
    };
    for (const key of Object.keys(row) as (keyof ExportRow)[]) row[key] = wellFormed(row[key]);
    return row;
  });
}
