// A pop-up (menu, picker) whose machinery mounts only once it is first asked for. A long list
// draws a button per row for each pop-up; most are never opened, so until one is, the row
// holds the plain button and nothing else. Arming swaps in the pop-up's own trigger, opened;
// the pop-up takes the focus as it opens and gives it back to that trigger when it closes.

import { useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';

export interface TriggerProps {
  onPointerDown?: (event: PointerEvent<HTMLElement>) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLElement>) => void;
  onClick?: (event: MouseEvent<HTMLElement>) => void;
}

/**
 * Whether the pop-up is mounted yet, and the handlers for the plain button shown until it is;
 * they call `open` once armed. `press`: a primary pointer press, Enter, Space or ArrowDown
 * (as a menu button opens); `click`: a click, which the keyboard also produces (as a pop-over).
 */
export function useArmed(armOn: 'press' | 'click', open: () => void): { armed: boolean; triggerProps: TriggerProps } {
  const [armed, setArmed] = useState(false);
  if (armed) return { armed, triggerProps: {} };
  const arm = () => {
    setArmed(true);
    open();
  };
  if (armOn === 'click') return { armed, triggerProps: { onClick: arm } };
  return {
    armed,
    triggerProps: {
      onPointerDown: (event) => {
        if (event.button !== 0 || event.ctrlKey) return;
        event.preventDefault();
        arm();
      },
      onKeyDown: (event) => {
        if (event.key !== 'Enter' && event.key !== ' ' && event.key !== 'ArrowDown') return;
        event.preventDefault();
        arm();
      },
    },
  };
}
