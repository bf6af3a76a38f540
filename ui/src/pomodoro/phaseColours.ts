// The colours of a pomodoro phase, shared by the strip and the focus scene.

import { solidForWhite, WHITE } from '../appearance/colour';
import type { Phase } from './engine';

/** A phase's colour, its fill and the ink drawn on the fill; CSS colour values. */
export interface PhaseColours {
  color: string;
  relleno: string;
  tinta: string;
}

/** The break colours; their fills are darkened until white text on them is readable. */
const BREAK_COLOURS: Record<Exclude<Phase, 'work'>, string> = { short: '#10b981', long: '#6366f1' };

export function phaseColours(phase: Phase): PhaseColours {
  if (phase === 'work')
    return { color: 'var(--accent)', relleno: 'var(--accent-solid)', tinta: 'var(--on-accent-solid)' };
  const color = BREAK_COLOURS[phase];
  return { color, relleno: solidForWhite(color), tinta: WHITE };
}
