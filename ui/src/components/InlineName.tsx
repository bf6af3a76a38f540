// A one-line text field for naming in place (a space, a new space): it takes the focus when
// it appears, commits once on Enter or on leaving, and cancels on Escape without letting the
// key close what holds it.

import { useRef, type KeyboardEvent } from 'react';
import { LIMITS } from '../work/limits';

/** A one-line text field that commits on Enter or on leaving, and cancels on Escape. */
export function InlineName({
  initial,
  placeholder,
  label,
  onDone,
}: {
  initial: string;
  placeholder?: string;
  label: string;
  onDone: (value: string | null) => void;
}) {
  const finished = useRef(false);
  const finish = (value: string | null) => {
    if (finished.current) return;
    finished.current = true;
    onDone(value);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finish(event.currentTarget.value);
    if (event.key === 'Escape') {
      event.stopPropagation();
      finish(null);
    }
  };
  return (
    <input
      className="inline-input"
      // The field exists because the user just asked for it.
      autoFocus
      defaultValue={initial}
      placeholder={placeholder}
      aria-label={label}
      maxLength={LIMITS.maxNameLength}
      onKeyDown={onKeyDown}
      onBlur={(event) => finish(event.currentTarget.value)}
    />
  );
}
