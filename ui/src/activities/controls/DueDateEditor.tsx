// The due date of an activity: shortcuts, a month grid, the time of day and removing it.
// Every change is handed on at once. A picked day keeps the due date's time of day (or its
// lack of one); the time field exists only while the date has a time, since 00:00 means
// "no time". The grid is usable from the keyboard: arrows move by day and week, Page Up and
// Page Down by month, Home and End to the ends of the week, Enter or Space picks.

import { TimeInput } from '../../components/TimeInput';
import { CaretLeft, CaretRight } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { IconButton } from '../../components/IconButton';
import { ICONO } from '../../components/iconSizes';
import { Tooltip } from '../../components/Tooltip';
import { diaDeSemana, formatearFecha, inicialesDeDias, tituloDeMes } from '../../i18n/format';
import { t } from '../../i18n/translate';
import {
  addDays,
  addMonths,
  calendarDay,
  DEFAULT_DUE_TIME,
  monthGrid,
  nextMonday,
  onDay,
  parseTimeField,
  sameDay,
  timeFieldValue,
  timeOfDay,
  withTime,
  type CalendarDay,
} from './editorRules';
import { dueHasTime } from './rules';

export interface DueDateEditorProps {
  dueAt: number | null;
  now: number;
  /** Every change; null removes the due date. */
  onChange: (dueAt: number | null) => void;
  /** After "Quitar fecha": the picker holding the editor closes. */
  onRemoved?: () => void;
  /** Offers "Quitar fecha"; off where the date is only being moved. */
  removable?: boolean;
}

const keyOf = (d: CalendarDay) => `${d.year}-${d.month}-${d.day}`;

export function DueDateEditor({ dueAt, now, onChange, onRemoved, removable = true }: DueDateEditorProps) {
  const today = calendarDay(now);
  const chosen = dueAt === null ? null : calendarDay(dueAt);
  const [view, setView] = useState(() => {
    const d = chosen ?? today;
    return { year: d.year, month: d.month };
  });
  const [focused, setFocused] = useState<CalendarDay>(chosen ?? today);
  const grid = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  const hasTime = dueAt !== null && dueHasTime(dueAt);

  // After a keyboard move, the day that now holds the focus takes it (its month may be new).
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-day="${keyOf(focused)}"]`)?.focus();
  }, [focused, view]);

  const show = (d: CalendarDay) => setView({ year: d.year, month: d.month });
  const pick = (d: CalendarDay) => {
    setFocused(d);
    show(d);
    onChange(onDay(dueAt, d));
  };
  const moveMonth = (delta: number) => setView((v) => addMonths(v.year, v.month, delta));

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    let next: CalendarDay | null = null;
    const weekday = diaDeSemana(new Date(focused.year, focused.month, focused.day));
    if (event.key === 'ArrowLeft') next = addDays(focused, -1);
    else if (event.key === 'ArrowRight') next = addDays(focused, 1);
    else if (event.key === 'ArrowUp') next = addDays(focused, -7);
    else if (event.key === 'ArrowDown') next = addDays(focused, 7);
    else if (event.key === 'Home') next = addDays(focused, -weekday);
    else if (event.key === 'End') next = addDays(focused, 6 - weekday);
    else if (event.key === 'PageUp' || event.key === 'PageDown') {
      const m = addMonths(focused.year, focused.month, event.key === 'PageUp' ? -1 : 1);
      const last = new Date(m.year, m.month + 1, 0).getDate();
      next = { ...m, day: Math.min(focused.day, last) };
    }
    if (!next) return;
    event.preventDefault();
    moved.current = true;
    setFocused(next);
    show(next);
  };

  const days = monthGrid(view.year, view.month);
  const title = tituloDeMes(view.year, view.month);
  // The focused day is the grid's one tab stop; when it is not on show, the 1st of the month is.
  const tabStop = days.some((d) => sameDay(d, focused)) ? focused : { ...view, day: 1 };

  const shortcuts: [string, CalendarDay][] = [
    [t('Hoy'), today],
    [t('Mañana'), addDays(today, 1)],
    [t('Próximo lunes'), nextMonday(now)],
  ];

  return (
    <div className="due-editor">
      <div className="due-shortcuts">
        {shortcuts.map(([label, day]) => (
          <button
            key={label}
            type="button"
            className="due-shortcut"
            aria-pressed={chosen !== null && sameDay(chosen, day)}
            onClick={() => pick(day)}
          >
            {label}
          </button>
        ))}
      </div>

      <div className="calendar">
        <div className="calendar-header">
          <IconButton label={t('Mes anterior')} onClick={() => moveMonth(-1)}>
            <CaretLeft size={ICONO.fila} weight="bold" aria-hidden="true" />
          </IconButton>
          <Tooltip text={t('Ir al mes actual')}>
            <button type="button" className="calendar-title" onClick={() => show(today)} aria-live="polite">
              {title}
            </button>
          </Tooltip>
          <IconButton label={t('Mes siguiente')} onClick={() => moveMonth(1)}>
            <CaretRight size={ICONO.fila} weight="bold" aria-hidden="true" />
          </IconButton>
        </div>
        <div className="calendar-weekdays" aria-hidden="true">
          {inicialesDeDias().map((initial, i) => (
            <span key={i}>{initial}</span>
          ))}
        </div>
        <div ref={grid} className="calendar-days" role="group" aria-label={title} onKeyDown={onGridKey}>
          {days.map((d) => {
            const isChosen = chosen !== null && sameDay(chosen, d);
            return (
              <button
                key={keyOf(d)}
                type="button"
                className={`calendar-day ${d.inMonth ? '' : 'is-outside'} ${sameDay(d, today) ? 'is-today' : ''}`}
                data-day={keyOf(d)}
                // The chosen day is the one the picker focuses when it opens.
                data-choice={isChosen ? '' : undefined}
                tabIndex={sameDay(d, tabStop) ? 0 : -1}
                aria-pressed={isChosen}
                aria-current={sameDay(d, today) ? 'date' : undefined}
                aria-label={formatearFecha(new Date(d.year, d.month, d.day, 12), {
                  weekday: 'long',
                  day: 'numeric',
                  month: 'long',
                  year: 'numeric',
                })}
                onFocus={() => setFocused(d)}
                onClick={() => pick(d)}
              >
                {d.day}
              </button>
            );
          })}
        </div>
      </div>

      <DueTime dueAt={dueAt} hasTime={hasTime} onChange={onChange} />

      {removable && dueAt !== null && (
        <button
          type="button"
          className="button button-ghost button-small due-remove"
          onClick={() => {
            onChange(null);
            onRemoved?.();
          }}
        >
          {t('Quitar fecha')}
        </button>
      )}
    </div>
  );
}

function DueTime({
  dueAt,
  hasTime,
  onChange,
}: {
  dueAt: number | null;
  hasTime: boolean;
  onChange: (dueAt: number | null) => void;
}) {
  const stored = dueAt !== null && hasTime ? timeFieldValue(timeOfDay(dueAt)) : '';
  const [text, setText] = useState(stored);
  // The field follows the stored time; what the user types is saved as soon as it is a time,
  // and stays shown when the field is left while the saved record makes its way back.
  const [shown, setShown] = useState(stored);
  if (shown !== stored) {
    setShown(stored);
    setText(stored);
  }
  const focusField = useRef(false);

  return (
    <div className="due-time">
      <span className="due-time-label">{t('Hora')}</span>
      <div className="due-time-row">
        {dueAt !== null && hasTime ? (
          <>
            <TimeInput
              ref={(node) => {
                // "Añadir hora" hands the focus on to the field it made appear.
                if (node && focusField.current) {
                  focusField.current = false;
                  node.focus();
                }
              }}
              className="due-time-field tabular"
              aria-label={t('Hora de la fecha límite')}
              value={text}
              onValue={(value) => {
                setText(value);
                const minutes = parseTimeField(value);
                if (minutes !== null) onChange(withTime(dueAt, minutes));
              }}
            />
            <button
              type="button"
              className="button button-ghost button-small"
              onClick={() => onChange(withTime(dueAt, null))}
            >
              {t('Quitar la hora')}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="button button-small"
            disabled={dueAt === null}
            onClick={() => {
              if (dueAt === null) return;
              focusField.current = true;
              onChange(withTime(dueAt, DEFAULT_DUE_TIME));
            }}
          >
            {t('Añadir hora')}
          </button>
        )}
      </div>
      {!hasTime && (
        <p className="editor-hint">
          {dueAt === null ? t('Elige un día y podrás ponerle hora.') : t('Sin hora: vence al terminar el día.')}
        </p>
      )}
    </div>
  );
}
