// The schedule's drawing and editing rules: the grid's hours, the day line's range, the slot
// a new row proposes, what the editor refuses and a block's state today. The core checks
// again whatever it stores.

import { clave } from '../i18n/translate';
import { autoColor, spaceColor } from '../work/spaces/colors';

export interface Franja {
  day: number;
  startMinute: number;
  endMinute: number;
}

/** The colour to paint a block: its own, or the automatic one from its id (`nuevo` while new). */
export function colorDeBloque(id: string | null | undefined, color: string | null | undefined): string {
  return id ? spaceColor(id, color) : color ? color : autoColor('nuevo');
}

/**
 * The grid's hours [first, last): 7 to 21 without slots; else an hour before the earliest
 * start and an hour after the latest end (rounded up), within the day, widened to six hours
 * later first, then earlier.
 */
export function horasDeLaRejilla(franjas: readonly Franja[]): [number, number] {
  if (franjas.length === 0) return [7, 21];
  let desde = Math.max(0, Math.floor(Math.min(...franjas.map((f) => f.startMinute)) / 60) - 1);
  let hasta = Math.min(24, Math.ceil(Math.max(...franjas.map((f) => f.endMinute)) / 60) + 1);
  while (hasta - desde < 6 && hasta < 24) hasta++;
  while (hasta - desde < 6 && desde > 0) desde--;
  return [desde, hasta];
}

/** The day line's range in minutes: 06:00–22:00, stretched to whole hours to hold everything. */
export function rangoDeLaLinea(tramos: readonly { desde: number; hasta: number }[]): [number, number] {
  let desde = 6 * 60;
  let hasta = 22 * 60;
  for (const tr of tramos) {
    desde = Math.min(desde, Math.floor(tr.desde / 60) * 60);
    hasta = Math.max(hasta, Math.ceil(tr.hasta / 60) * 60);
  }
  return [Math.max(0, desde), Math.min(24 * 60, hasta)];
}

/** The slot "Añadir franja" appends: the first free weekday, the last slot's hours or 09:00–13:00. */
export function nuevaFranja(franjas: readonly Franja[]): Franja {
  const usados = new Set(franjas.map((f) => f.day));
  let dia = 0;
  while (dia < 7 && usados.has(dia)) dia++;
  if (dia === 7) dia = 0;
  const ultima = franjas[franjas.length - 1];
  return ultima
    ? { day: dia, startMinute: ultima.startMinute, endMinute: ultima.endMinute }
    : { day: dia, startMinute: 9 * 60, endMinute: 13 * 60 };
}

export const ERROR_FIN_ANTES =
  'La hora de fin tiene que ser posterior a la de inicio. Una franja que cruza la medianoche se guarda como dos, una en cada día.';
export const ERROR_SOLAPE = clave('Dos franjas del mismo día se solapan');

/** What is wrong with the editor's slots, as a text key, or null. */
export function errorDeFranjas(franjas: readonly Franja[]): string | null {
  if (franjas.some((f) => f.endMinute <= f.startMinute)) return ERROR_FIN_ANTES;
  for (let i = 0; i < franjas.length; i++) {
    for (let j = i + 1; j < franjas.length; j++) {
      const a = franjas[i];
      const b = franjas[j];
      if (a.day === b.day && a.startMinute < b.endMinute && b.startMinute < a.endMinute) return ERROR_SOLAPE;
    }
  }
  return null;
}

/** Minutes after midnight as HH:MM (1440 reads 24:00). */
export function textoDeMinutos(minutos: number): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(minutos / 60))}:${two(minutos % 60)}`;
}

/** HH:MM as minutes after midnight, or null when it cannot be read. */
export function minutosDeTexto(texto: string): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(texto.trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

export type EstadoDeBloque = 'registrado' | 'ahora' | 'sinRegistro' | 'pendiente';

/** A block's state today at minute `ahora` of the day. */
export function estadoDeBloque(franjas: readonly Franja[], registradoMs: number, ahora: number): EstadoDeBloque {
  if (registradoMs >= 60_000) return 'registrado';
  if (franjas.some((f) => ahora >= f.startMinute && ahora < f.endMinute)) return 'ahora';
  if (franjas.length > 0 && ahora >= Math.max(...franjas.map((f) => f.endMinute))) return 'sinRegistro';
  return 'pendiente';
}
