// Dates, times, numbers and sizes as the interface writes them. They follow the interface
// language, except where the user reads them next to the rest of the computer: the time of
// day, the long date and file sizes use the system's locale. Calendar month titles are fixed
// Spanish texts in both languages; weekday initials are Spanish keys drawn through the
// catalogue. Weeks start on Monday.

import { idiomaActual, t, tc } from './translate';

/** Month names of calendar titles: Spanish in both languages. */
export const MESES: readonly string[] = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
];

/** Weekday initials of calendars, Monday first, as the Spanish keys of the catalogue. */
export const INICIALES_DIAS: readonly string[] = ['L', 'M', 'X', 'J', 'V', 'S', 'D'];

/** Weekday initials of calendars, Monday first, in the interface language. */
export function inicialesDeDias(): string[] {
  return [
    tc('inicial', 'L'),
    tc('inicial', 'M'),
    tc('inicial', 'X'),
    tc('inicial', 'J'),
    tc('inicial', 'V'),
    tc('inicial', 'S'),
    tc('inicial', 'D'),
  ];
}

const MINUTO = 60_000;
const HORA = 60 * MINUTO;
const DIA = 24 * HORA;

// Building a formatter costs far more than using one, and clocks redraw every second.
const formateadores = new Map<string, Intl.DateTimeFormat | Intl.NumberFormat>();

function fechas(locale: string | undefined, opciones: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `d|${locale ?? ''}|${JSON.stringify(opciones)}`;
  let f = formateadores.get(key);
  if (!f) formateadores.set(key, (f = new Intl.DateTimeFormat(locale, opciones)));
  return f as Intl.DateTimeFormat;
}

function numeros(locale: string | undefined, opciones: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = `n|${locale ?? ''}|${JSON.stringify(opciones)}`;
  let f = formateadores.get(key);
  if (!f) formateadores.set(key, (f = new Intl.NumberFormat(locale, opciones)));
  return f as Intl.NumberFormat;
}

/**
 * Builds the formatters every list row uses (times of day, short dates, numbers). The first
 * formatter a page builds also loads the locale's calendar data, which alone takes longer
 * than a frame; the shell calls this in idle time so the first completed or dated row does
 * not pay for it.
 */
export function prepararFormatos(): void {
  const instante = Date.now();
  formatearHora(instante);
  formatearFecha(instante, { day: 'numeric', month: 'short' });
  formatearFecha(instante, { hour: '2-digit', minute: '2-digit' });
  formatearNumero(1);
}

/** A date or time in the interface language, with the fields the caller asks for. */
export function formatearFecha(fecha: Date | number, opciones: Intl.DateTimeFormatOptions): string {
  return fechas(idiomaActual(), opciones).format(fecha);
}

/** A number in the interface language. */
export function formatearNumero(n: number, opciones: Intl.NumberFormatOptions = {}): string {
  return numeros(idiomaActual(), opciones).format(n);
}

/** The time of day as two-digit hour and minute, in the system's locale. */
export function formatearHora(fecha: Date | number): string {
  return fechas(undefined, { hour: '2-digit', minute: '2-digit' }).format(fecha);
}

/**
 * The time of day where room is short (calendar chips): the system's hour cycle with the
 * hour unpadded and the day period glued on in lower case ("9:30am"), or "09:30" on a
 * 24-hour clock.
 */
export function formatearHoraCompacta(fecha: Date | number): string {
  const f = fechas(undefined, { hour: 'numeric', minute: '2-digit' });
  const partes = f.formatToParts(fecha);
  if (!partes.some((p) => p.type === 'dayPeriod')) return formatearHora(fecha);
  return partes
    .filter((p) => p.type !== 'literal' || p.value.trim() !== '')
    .map((p) => (p.type === 'dayPeriod' ? p.value.replace(/\./g, '').toLocaleLowerCase() : p.value))
    .join('');
}

/** Weekday, day and month in full, in the system's locale. */
export function formatearFechaLarga(fecha: Date | number): string {
  return fechas(undefined, { weekday: 'long', day: 'numeric', month: 'long' }).format(fecha);
}

/** Weekday, day and month in full, in the interface language. */
export function formatearDiaCompleto(fecha: Date | number): string {
  return formatearFecha(fecha, { weekday: 'long', day: 'numeric', month: 'long' });
}

/** A span of days (both ends included) as one range in the interface language. */
export function formatearRangoDeFechas(desde: Date, hasta: Date, opciones: Intl.DateTimeFormatOptions): string {
  return fechas(idiomaActual(), opciones).formatRange(desde, hasta);
}

/** The title of a calendar month (`mes` 0–11): its fixed Spanish name and the year. */
export function tituloDeMes(anio: number, mes: number): string {
  return `${MESES[mes]} ${anio}`;
}

/**
 * The seven weekday names, Monday first, in the interface language, read from the week of
 * Monday 4 January 2021. Short names are capitalised and lose a trailing dot ("lun." → "Lun").
 */
export function nombresDeDias(forma: 'narrow' | 'short' | 'long'): string[] {
  const f = fechas(idiomaActual(), { weekday: forma });
  return Array.from({ length: 7 }, (_, i) => {
    const nombre = f.format(new Date(2021, 0, 4 + i));
    if (forma !== 'short') return nombre;
    const sinPunto = nombre.replace(/\.$/, '');
    return sinPunto.charAt(0).toLocaleUpperCase(idiomaActual()) + sinPunto.slice(1);
  });
}

/** The day's place in a Monday-first week: 0 for Monday to 6 for Sunday. */
export function diaDeSemana(fecha: Date): number {
  return (fecha.getDay() + 6) % 7;
}

/** Local midnight of the Monday that starts the week holding `fecha`. */
export function inicioDeSemana(fecha: Date): Date {
  return new Date(fecha.getFullYear(), fecha.getMonth(), fecha.getDate() - diaDeSemana(fecha));
}

const UNIDADES = ['KB', 'MB', 'GB', 'TB'];

/**
 * A byte count in decimal units (1 KB = 1000 bytes) with the system's number format: whole
 * bytes; otherwise one decimal below 10 of the unit and none from 10 on, a whole value never
 * showing ",0". Zero, negative or invalid sizes read "0 bytes".
 */
export function formatearTamano(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 bytes';
  if (bytes < 1000) return `${numeros(undefined, { maximumFractionDigits: 0 }).format(Math.round(bytes))} bytes`;
  let valor = bytes / 1000;
  let unidad = 0;
  while (valor >= 1000 && unidad < UNIDADES.length - 1) {
    valor /= 1000;
    unidad++;
  }
  // A value that rounds up to the next thousand is written in the next unit, so 999 999
  // bytes read "1 MB", never "1000 KB".
  if (Math.round(valor) >= 1000 && unidad < UNIDADES.length - 1) {
    valor /= 1000;
    unidad++;
  }
  const decimales = valor < 10 && Math.round(valor * 10) < 100 ? 1 : 0;
  const texto = numeros(undefined, { minimumFractionDigits: 0, maximumFractionDigits: decimales }).format(valor);
  return `${texto} ${UNIDADES[unidad]}`;
}

function mismoDia(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/**
 * When a feed event happened, seen from `ahora`: "ahora mismo" under a minute, whole minutes
 * under an hour, "Hoy, 09:05" or "Ayer, 09:05" on those days, and earlier the day and short
 * month (with the year when it is another year), a comma and the time.
 */
export function tiempoRelativo(momento: number, ahora: number): string {
  const pasado = ahora - momento;
  if (pasado < MINUTO) return t('ahora mismo');
  if (pasado < HORA) return t('hace {n} min', { n: Math.floor(pasado / MINUTO) });
  const dia = new Date(momento);
  const hoy = new Date(ahora);
  const hora = formatearHora(dia);
  if (mismoDia(dia, hoy)) return t('Hoy, {hora}', { hora });
  if (mismoDia(dia, new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() - 1))) return t('Ayer, {hora}', { hora });
  const opciones: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (dia.getFullYear() !== hoy.getFullYear()) opciones.year = 'numeric';
  return `${formatearFecha(dia, opciones)}, ${hora}`;
}

/**
 * How long ago the last sync was: "nunca" without one, "hace unos segundos" under a minute,
 * whole minutes under an hour, whole hours under a day, and then the date and time in the
 * interface language's default form.
 */
export function haceCuanto(momento: number | null, ahora: number): string {
  if (momento === null) return t('nunca');
  const pasado = ahora - momento;
  if (pasado < MINUTO) return t('hace unos segundos');
  if (pasado < HORA) return t('hace {n} min', { n: Math.floor(pasado / MINUTO) });
  if (pasado < DIA) return t('hace {n} h', { n: Math.floor(pasado / HORA) });
  return new Date(momento).toLocaleString(idiomaActual());
}
