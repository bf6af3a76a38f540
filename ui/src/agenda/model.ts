// The agenda's view decisions, apart from drawing: the month grid's weeks and loaded range,
// the order of a day's items, the list's groups, and how a running clock's time reads.

import { t } from '../i18n/translate';
import { dueHasTime, dueMoment } from '../activities/controls/rules';
import type { AgendaEntry, AgendaItem } from '../work/agenda/api';

const DIA = 86_400_000;

/** A local day as YYYY-MM-DD. */
export function claveDia(fecha: Date | number): string {
  const d = new Date(fecha);
  const mm = String(d.getMonth() + 1).padStart(2, '0');
  const dd = String(d.getDate()).padStart(2, '0');
  return `${d.getFullYear()}-${mm}-${dd}`;
}

/** Local midnight of a YYYY-MM-DD day. */
export function diaDeClave(clave: string): Date {
  const [y, m, d] = clave.split('-').map(Number);
  return new Date(y, m - 1, d);
}

export function sumarDias(fecha: Date, dias: number): Date {
  return new Date(fecha.getFullYear(), fecha.getMonth(), fecha.getDate() + dias);
}

/** The weeks (Monday first) that hold days of the month `mes` (0–11). */
export function semanasDelMes(anio: number, mes: number): Date[][] {
  const primero = new Date(anio, mes, 1);
  const inicio = sumarDias(primero, -((primero.getDay() + 6) % 7));
  const semanas: Date[][] = [];
  for (let lunes = inicio; lunes.getMonth() === mes || lunes < primero; lunes = sumarDias(lunes, 7)) {
    semanas.push(Array.from({ length: 7 }, (_, i) => sumarDias(lunes, i)));
  }
  return semanas;
}

/** The loaded range of a month: 7 days before its first to the 8th of the next month. */
export function rangoDelMes(anio: number, mes: number): { from: number; to: number } {
  return { from: new Date(anio, mes, 1 - 7).getTime(), to: new Date(anio, mes + 1, 8).getTime() };
}

/** The list's window: a month back (for earlier completed ones) and a year ahead. */
export function rangoDeLista(hoy: Date): { from: number; to: number } {
  return { from: sumarDias(hoy, -30).getTime(), to: sumarDias(hoy, 366).getTime() };
}

/** A day's items: those with a time of day first, by time; then the rest by moment. */
export function ordenarDelDia(items: AgendaItem[]): AgendaItem[] {
  return [...items].sort((a, b) => {
    const ta = dueHasTime(a.at);
    const tb = dueHasTime(b.at);
    if (ta !== tb) return ta ? -1 : 1;
    return a.at - b.at;
  });
}

export type Grupo = 'vencidas' | 'hoy' | 'manana' | 'semana' | 'despues' | 'anteriores';
export const ORDEN_DE_GRUPOS: readonly Grupo[] = ['vencidas', 'hoy', 'manana', 'semana', 'despues', 'anteriores'];

/** The list group of a dated entry, or null when it belongs to none (a past open one is overdue). */
export function grupoDe(entry: AgendaEntry, now: number): Grupo | null {
  if (entry.dueAt === null) return null;
  if (!entry.done && dueMoment(entry.dueAt) <= now) return 'vencidas';
  const hoy = new Date(now);
  const diaHoy = new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate());
  const due = new Date(entry.dueAt);
  const diaDue = new Date(due.getFullYear(), due.getMonth(), due.getDate());
  const dias = Math.round((diaDue.getTime() - diaHoy.getTime()) / DIA);
  if (dias < 0) return entry.done ? 'anteriores' : 'vencidas';
  if (dias === 0) return 'hoy';
  if (dias === 1) return 'manana';
  if (dias <= 7) return 'semana';
  return 'despues';
}

/** Elapsed time of a running clock: "{n} min" or "{h} h {m} min". */
export function tiempoEnCurso(ms: number): string {
  const minutos = Math.floor(Math.max(0, ms) / 60_000);
  if (minutos < 60) return t('{n} min', { n: minutos });
  return t('{h} h {m} min', { h: Math.floor(minutos / 60), m: minutos % 60 });
}
