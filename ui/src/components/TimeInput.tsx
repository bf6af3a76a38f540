// A time-of-day field that writes and reads the time as the interface language does (24-hour
// in Spanish, AM/PM in English), whatever the browser's own locale: the native time field
// follows the computer's, which showed "03:00 PM" on a Spanish screen. The value is "HH:MM"
// on a 24-hour clock, like the native field's. Arrow keys move it by `step` seconds.

import { forwardRef, useEffect, useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from 'react';
import { idiomaActual } from '../i18n/translate';
import { minutesOfValue, readTime, showTime, valueOfMinutes } from './timeText';

interface Props extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type' | 'step'> {
  /** "HH:MM", or '' while there is none. */
  value: string;
  /** Called with each new "HH:MM" value the person types or steps to. */
  onValue: (value: string) => void;
  /** Seconds an arrow key moves the time by; a minute unless told. */
  step?: number;
}

export const TimeInput = forwardRef<HTMLInputElement, Props>(function TimeInput(
  { value, onValue, step = 60, onBlur, onKeyDown, ...rest },
  ref,
) {
  const language = idiomaActual();
  // What the person is typing, kept as typed until the field is left.
  const [draft, setDraft] = useState<string | null>(null);
  const focused = useRef(false);
  // A time typed and left shows as read until the value given back catches up with it, so the
  // field never flashes the value from before while the change makes its way round.
  useEffect(() => {
    if (!focused.current) setDraft(null);
  }, [value]);
  // A value that never comes back (refused, or the same as before) stops being shown soon.
  useEffect(() => {
    if (draft === null || focused.current) return;
    const timer = setTimeout(() => setDraft(null), 3000);
    return () => clearTimeout(timer);
  }, [draft]);

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    event.preventDefault();
    const minutes = minutesOfValue(value) ?? 0;
    const by = Math.max(1, Math.round(step / 60)) * (event.key === 'ArrowUp' ? 1 : -1);
    setDraft(null);
    onValue(valueOfMinutes(Math.round((minutes + by) / Math.abs(by)) * Math.abs(by)));
  };

  return (
    <input
      {...rest}
      ref={ref}
      type="text"
      inputMode="text"
      autoComplete="off"
      spellCheck={false}
      placeholder={language === 'es' ? '--:--' : '--:-- --'}
      value={draft ?? showTime(value, language)}
      onChange={(event) => {
        const text = event.currentTarget.value;
        setDraft(text);
        const read = readTime(text);
        if (read !== null && read !== value) onValue(read);
      }}
      onKeyDown={onKey}
      onFocus={(event) => {
        focused.current = true;
        rest.onFocus?.(event);
      }}
      onBlur={(event) => {
        focused.current = false;
        const read = draft === null ? null : readTime(draft);
        setDraft(read !== null && read !== value ? showTime(read, language) : null);
        onBlur?.(event);
      }}
    />
  );
});
