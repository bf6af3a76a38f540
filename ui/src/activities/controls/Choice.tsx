// The choices inside pickers and editors, and the keyboard movement between them. A choice
// is any element marked `data-choice`; the picker that opens focuses the checked or pressed
// one, else the first.

import { Check } from '@phosphor-icons/react';
import type { KeyboardEvent, ReactNode } from 'react';
import { ICONO } from '../../components/iconSizes';

export const CHOICE = '[data-choice]';

/**
 * Keyboard movement between the choices inside the element handling the event: arrows move
 * (stopping at the ends), Home and End jump, a letter jumps to the next choice starting with it.
 */
export function moveBetweenChoices(event: KeyboardEvent<HTMLElement>) {
  const choices = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(CHOICE));
  const at = choices.indexOf(document.activeElement as HTMLElement);
  let next = -1;
  if (event.key === 'ArrowDown' || event.key === 'ArrowRight') next = Math.min(choices.length - 1, at + 1);
  else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') next = Math.max(0, at - 1);
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = choices.length - 1;
  else if (event.key.length === 1 && /\S/.test(event.key) && !event.ctrlKey && !event.metaKey && !event.altKey) {
    const letter = event.key.toLocaleLowerCase();
    const order = [...choices.slice(at + 1), ...choices.slice(0, at + 1)];
    const found = order.find((c) => (c.textContent ?? '').trim().toLocaleLowerCase().startsWith(letter));
    next = found ? choices.indexOf(found) : -1;
  } else return;
  event.preventDefault();
  if (next >= 0) choices[next]?.focus();
}

/** One choice of a single-choice picker: a radio item of a menu, checked when current. */
export function Choice({
  checked,
  onChoose,
  children,
}: {
  checked: boolean;
  onChoose: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={checked}
      className="menu-item picker-choice"
      data-choice=""
      onClick={onChoose}
    >
      {children}
      {checked && (
        <span className="picker-check">
          <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
        </span>
      )}
    </button>
  );
}
