// How attendance figures are written and drawn: durations, the week's bars and comparison,
// day names and the ends of pieces. The core sums; these only shape what it answered.

import { formatearFecha, formatearHora, formatearNumero, formatearRangoDeFechas } from '../i18n/format';
import { idiomaActual, t, tn } from '../i18n/translate';
import type { AttendanceSession, WeekDay } from '../work/attendance/api';

const MINUTO = 60_000;
const HORA = 60 * MINUTO;

/** "{n} min" below an hour, else "{h} h" or "{h} h {m} min", from whole minutes. */
export function duracion(ms: number): string {
  const minutos = Math.floor(Math.max(0, ms) / MINUTO);
  if (minutos < 60) return t('{n} min', { n: minutos });
  const h = Math.floor(minutos / 60);
  const m = minutos % 60;
  return m === 0 ? t('{h} h', { h }) : t('{h} h {m} min', { h, m });
}

/** H:MM:SS with the hours unpadded, from whole seconds. */
export function relojCorto(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

/** From rounded whole minutes: "45m", "2h", "2h 30m". */
export function compacto(ms: number): string {
  const minutos = Math.round(Math.max(0, ms) / MINUTO);
  if (minutos < 60) return `${minutos}m`;
  const h = Math.floor(minutos / 60);
  const m = minutos % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

/** The bars' full height, in px. */
export const ALTO_BARRAS = 104;
const ALTO_MINIMO = 4;

/** The week's scale: 10 hours, or more when a plan or a day without an anomaly needs it. */
export function escala(dias: readonly { plannedMs: number; totalMs: number; anomalia: boolean }[]): number {
  let mayor = 10 * HORA;
  for (const d of dias) {
    mayor = Math.max(mayor, d.plannedMs);
    if (!d.anomalia) mayor = Math.max(mayor, d.totalMs);
  }
  return mayor;
}

/** A bar's height for a value on the scale: capped at full height, at least 4 px. */
export function altoDeBarra(valor: number, escalaMs: number): number {
  return Math.max(ALTO_MINIMO, Math.round(ALTO_BARRAS * Math.min(1, valor / escalaMs)));
}

/** The figure above a column: hours with one decimal, whole hours for a day with an anomaly. */
export function cifraDeColumna(totalMs: number, anomalia: boolean): string {
  if (totalMs < MINUTO) return '';
  if (anomalia) return t('{h} h', { h: Math.round(totalMs / HORA) });
  return formatearNumero(totalMs / HORA, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

/** The line comparing a week's total with the previous week's. */
export function comparacion(total: number, anterior: number, primera: boolean, porRevisar: number): string {
  let texto: string;
  if (primera) {
    texto = t('Primera semana registrada');
  } else {
    const diferencia = Math.trunc(total / MINUTO) - Math.trunc(anterior / MINUTO);
    if (diferencia === 0) texto = t('Igual que la semana anterior');
    else if (diferencia > 0)
      texto = t('+{diferencia} vs. semana anterior', { diferencia: duracion(diferencia * MINUTO) });
    else texto = t('−{diferencia} vs. semana anterior', { diferencia: duracion(-diferencia * MINUTO) });
  }
  if (porRevisar > 0) {
    texto += ` · ${tn(porRevisar, 'incluye 1 sesión por revisar', 'incluye {n} sesiones por revisar')}`;
  }
  return texto;
}

/** Short text without abbreviation dots, capitalised. */
function sinPuntos(texto: string): string {
  const limpio = texto.replace(/\./g, '');
  return limpio.charAt(0).toLocaleUpperCase(idiomaActual()) + limpio.slice(1);
}

/** Local midnight of a YYYY-MM-DD date. */
export function medianoche(fecha: string): Date {
  const [y, m, d] = fecha.split('-').map(Number);
  return new Date(y, m - 1, d);
}

/** "Hoy", "Ayer", or the short weekday, day and short month. */
export function nombreDelDia(fecha: string, hoy: string): string {
  if (fecha === hoy) return t('Hoy');
  const ayer = medianoche(hoy);
  ayer.setDate(ayer.getDate() - 1);
  if (medianoche(fecha).getTime() === ayer.getTime()) return t('Ayer');
  return sinPuntos(formatearFecha(medianoche(fecha), { weekday: 'short', day: 'numeric', month: 'short' }));
}

/** Where a session of a day ends: "ahora" while open, the time that day, else time and weekday. */
export function finDeSesion(sesion: AttendanceSession, dia: WeekDay): string {
  if (sesion.checkOut === null) return t('ahora');
  const hora = formatearHora(sesion.checkOut);
  if (sesion.checkOut < dia.end) return hora;
  return t('{hora} del {dia}', { hora, dia: sinPuntos(formatearFecha(sesion.checkOut, { weekday: 'short' })) });
}

/** Monday to Sunday as day and short month, with the year when either end is in another one. */
export function rangoDeSemana(desde: number, hasta: number, ahora: number): string {
  const lunes = new Date(desde);
  const domingo = new Date(hasta - 1);
  const anio = new Date(ahora).getFullYear();
  const opciones: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (lunes.getFullYear() !== anio || domingo.getFullYear() !== anio) opciones.year = 'numeric';
  return formatearRangoDeFechas(lunes, domingo, opciones).replace(/\./g, '');
}

/** The discarded note of a day. */
export function notaDescartadas(descartadas: readonly AttendanceSession[]): string {
  if (descartadas.length === 1) {
    return t('1 sesión de menos de 1 min descartada ({hora})', { hora: formatearHora(descartadas[0].checkIn) });
  }
  return t('{n} sesiones de menos de 1 min descartadas', { n: descartadas.length });
}
