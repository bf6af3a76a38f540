// The countdown of an activity: presets from 5 minutes to 2 hours, custom hours and minutes,
// and removing it. The preset equal to the current countdown is marked; any other current
// countdown opens the custom fields with its hours and minutes.

import { useId, useState, type FormEvent } from 'react';
import { t } from '../../i18n/translate';
import { clampField, COUNTDOWN_PRESETS, countdownStart, presetLabel } from './rules';

const MINUTE = 60_000;

export interface CountdownEditorProps {
  /** The current countdown; 0 when none is set. */
  timerMs: number;
  /** The new countdown in milliseconds; 0 removes it. */
  onSet: (ms: number) => void;
}

export function CountdownEditor({ timerMs, onSet }: CountdownEditorProps) {
  const [start] = useState(() => countdownStart(timerMs));
  const [custom, setCustom] = useState(start.custom);
  const [hours, setHours] = useState(String(start.hours));
  const [minutes, setMinutes] = useState(String(start.minutes));
  const id = useId();
  const total = clampField(hours, 99) * 60 + clampField(minutes, 59);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (total > 0) onSet(total * MINUTE);
  };

  return (
    <div className="countdown">
      <div className="countdown-presets">
        {COUNTDOWN_PRESETS.map((p) => (
          <button
            key={p}
            type="button"
            className="countdown-preset"
            data-choice=""
            aria-pressed={timerMs === p * MINUTE}
            onClick={() => onSet(p * MINUTE)}
          >
            {presetLabel(p)}
          </button>
        ))}
      </div>
      <div className="countdown-actions">
        <button
          type="button"
          className="button button-ghost button-small"
          aria-expanded={custom}
          aria-controls={`${id}-custom`}
          onClick={() => setCustom((open) => !open)}
        >
          {t('Personalizado…')}
        </button>
        {timerMs > 0 && (
          <button type="button" className="button button-ghost button-small countdown-remove" onClick={() => onSet(0)}>
            {t('Quitar')}
          </button>
        )}
      </div>
      {custom && (
        <form id={`${id}-custom`} className="countdown-custom" onSubmit={submit}>
          <label className="countdown-field">
            <input
              type="number"
              inputMode="numeric"
              min={0}
              max={99}
              value={hours}
              onChange={(e) => setHours(e.currentTarget.value)}
              onBlur={() => setHours(String(clampField(hours, 99)))}
            />
            {t('Horas')}
          </label>
          <label className="countdown-field">
            <input
              type="number"
              inputMode="numeric"
              min={0}
              max={59}
              value={minutes}
              onChange={(e) => setMinutes(e.currentTarget.value)}
              onBlur={() => setMinutes(String(clampField(minutes, 59)))}
            />
            {t('Minutos')}
          </label>
          <button type="submit" className="button button-primary button-small" disabled={total === 0}>
            {t('Poner')}
          </button>
        </form>
      )}
    </div>
  );
}
