import { clave } from '../../i18n/translate';
import type { Priority } from './api';

/** The priorities from the most pressing down, as the sidebar and quick-add list them. */
export const PRIORIDADES_DESC: readonly Priority[] = ['urgent', 'high', 'medium', 'low'];

/** Spanish labels (translated where drawn). */
export const ETIQUETA_PRIORIDAD: Readonly<Record<Priority, string>> = {
  low: clave('Baja'),
  medium: clave('Media'),
  high: clave('Alta'),
  urgent: clave('Urgente'),
};

/** The colour token of each priority's flag and badge. */
export const COLOR_PRIORIDAD: Readonly<Record<Priority, string>> = {
  low: 'var(--priority-low)',
  medium: 'var(--priority-medium)',
  high: 'var(--priority-high)',
  urgent: 'var(--priority-urgent)',
};

export function esPrioridad(value: string | null): value is Priority {
  return value === 'low' || value === 'medium' || value === 'high' || value === 'urgent';
}
