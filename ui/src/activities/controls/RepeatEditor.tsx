// The repeat rule of an activity with a due date: "No se repite", the presets (each with what
// it means on the due date), and a custom count and unit. The current rule is checked; a rule
// that is not a preset opens the custom row with its values.

import { useId, useState, type FormEvent } from 'react';
import { t } from '../../i18n/translate';
import type { RepeatUnit } from '../../work/planning/api';
import { etiquetaDeRepeticion } from '../../work/planning/repeatLabel';
import { Choice, moveBetweenChoices } from './Choice';
import {
  customRepeatRule,
  REPEAT_MAX,
  REPEAT_PRESETS,
  REPEAT_UNIT_NAMES,
  REPEAT_UNITS,
  repeatEditorStart,
  repeatPresetHint,
} from './editorRules';

export interface RepeatEditorProps {
  rule: string | null;
  dueAt: number;
  /** The chosen rule text, or null for "No se repite". */
  onChoose: (rule: string | null) => void;
}

export function RepeatEditor({ rule, dueAt, onChoose }: RepeatEditorProps) {
  const [start] = useState(() => repeatEditorStart(rule));
  const [custom, setCustom] = useState(start.custom);
  const [count, setCount] = useState(String(start.count));
  const [unit, setUnit] = useState<RepeatUnit>(start.unit);
  const id = useId();
  const current = etiquetaDeRepeticion(rule) === null ? null : rule;
  const singular = Number(count) === 1;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const next = customRepeatRule(count, unit);
    if (next !== null) onChoose(next);
  };

  return (
    <div className="repeat-editor">
      <div role="menu" aria-label={t('Repetir')} onKeyDown={moveBetweenChoices}>
        <Choice checked={current === null} onChoose={() => onChoose(null)}>
          <span className="picker-name">{t('No se repite')}</span>
        </Choice>
        {REPEAT_PRESETS.map((preset) => {
          const hint = repeatPresetHint(preset, dueAt);
          return (
            <Choice key={preset} checked={current === preset} onChoose={() => onChoose(preset)}>
              <span className="picker-name">{etiquetaDeRepeticion(preset)}</span>
              {hint && <span className="picker-hint">{hint}</span>}
            </Choice>
          );
        })}
      </div>

      <button
        type="button"
        className="button button-ghost button-small editor-toggle"
        aria-expanded={custom}
        aria-controls={`${id}-custom`}
        onClick={() => setCustom((open) => !open)}
      >
        {t('Personalizada')}
      </button>
      {custom && (
        <form id={`${id}-custom`} className="editor-custom" onSubmit={submit}>
          <label className="editor-custom-field">
            <span className="editor-label">{t('Cada')}</span>
            <input
              type="number"
              inputMode="numeric"
              className="editor-number tabular"
              min={1}
              max={REPEAT_MAX}
              step={1}
              value={count}
              onChange={(e) => setCount(e.currentTarget.value)}
            />
          </label>
          <label className="editor-custom-field">
            <span className="editor-label">{t('Unidad')}</span>
            <select
              className="editor-select"
              value={unit}
              onChange={(e) => setUnit(e.currentTarget.value as RepeatUnit)}
            >
              {REPEAT_UNITS.map((u) => (
                <option key={u} value={u}>
                  {t(REPEAT_UNIT_NAMES[u][singular ? 0 : 1])}
                </option>
              ))}
            </select>
          </label>
          <button type="submit" className="button button-primary button-small">
            {t('Aplicar')}
          </button>
        </form>
      )}

      <p className="editor-hint">
        {t('Al completarla, aparece la siguiente con la fecha que le toca. La completada se queda en tu historial.')}
      </p>
    </div>
  );
}
