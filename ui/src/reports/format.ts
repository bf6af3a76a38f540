// How the reports write their numbers: times from whole minutes, bucket labels, percentages.

import { formatearFecha, formatearNumero } from '../i18n/format';

/** "0"; under an hour "45 min"; whole hours "3 h"; otherwise "2 h 15". */
export function formatoTiempo(ms: number): string {
  const minutos = Math.round(Math.max(0, ms) / 60_000);
  if (minutos === 0) return '0';
  if (minutos < 60) return `${minutos} min`;
  const horas = Math.floor(minutos / 60);
  const resto = minutos % 60;
  if (resto === 0) return `${horas} h`;
  return `${horas} h ${String(resto).padStart(2, '0')}`;
}

/** A bucket's label: its first day as day and short month, in the interface language. */
export function etiquetaDeBucket(key: string): string {
  const [y, m, d] = key.split('-').map(Number);
  return formatearFecha(new Date(y, m - 1, d), { day: 'numeric', month: 'short' });
}

/** A share of a total as a rounded percentage, "—" when the total is 0. */
export function porcentaje(parte: number, total: number): string {
  if (total <= 0) return '—';
  return `${formatearNumero(Math.round((parte / total) * 100))} %`;
}
