// The label of a stored repeat rule, in the current language; null for no rule or a text
// that is not a rule (the core reads such a text as no rule too).

import { tn, t } from '../../i18n/translate';

const RULE = /^(day|week|month|year):([1-9]\d{0,2})$/;

const LABELS = {
  day: ['Cada día', 'Cada {n} días'],
  week: ['Cada semana', 'Cada {n} semanas'],
  month: ['Cada mes', 'Cada {n} meses'],
  year: ['Cada año', 'Cada {n} años'],
} as const;

export function etiquetaDeRepeticion(rule: string | null): string | null {
  if (rule === 'weekdays') return t('De lunes a viernes');
  const match = rule ? RULE.exec(rule) : null;
  if (!match) return null;
  const [singular, plural] = LABELS[match[1] as keyof typeof LABELS];
  return tn(Number(match[2]), singular, plural);
}
