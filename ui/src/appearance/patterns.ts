// The background patterns as CSS backgrounds, drawn in the canvas ink (white on canvases that
// need light text, black on the others) at 11 % strength and 19 % for strong lines, both
// softened to 60 % on gradient canvases so the pattern never fights the colour.

import type { CSSProperties } from 'react';
import type { PatternId, TextKind } from './catalogue';
import { withAlpha } from './colour';
import { CANVAS_INK } from './stylesheet';

export const PATTERN_STRENGTH = 0.11;
export const PATTERN_STRONG_STRENGTH = 0.19;
export const GRADIENT_FACTOR = 0.6;
export const NOISE_OPACITY = 0.05;

const NOISE_SVG =
  "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='160'>" +
  "<filter id='n'><feTurbulence type='fractalNoise' baseFrequency='0.85' numOctaves='3' stitchTiles='stitch'/>" +
  "<feColorMatrix type='saturate' values='0'/></filter>" +
  `<rect width='160' height='160' filter='url(#n)' opacity='${NOISE_OPACITY}'/></svg>`;

export const NOISE_IMAGE = `url("data:image/svg+xml,${encodeURIComponent(NOISE_SVG)}")`;

const lines = (colour: string, every: number) => ({
  images: [
    `linear-gradient(to right, ${colour} 1px, transparent 1px)`,
    `linear-gradient(to bottom, ${colour} 1px, transparent 1px)`,
  ],
  sizes: [`${every}px ${every}px`, `${every}px ${every}px`],
});

/** The background declarations of a pattern layer; null for the flat pattern. */
export function patternStyle(pattern: PatternId, ink: TextKind, onGradient: boolean): CSSProperties | null {
  const factor = onGradient ? GRADIENT_FACTOR : 1;
  const fine = withAlpha(CANVAS_INK[ink], PATTERN_STRENGTH * factor);
  const strong = withAlpha(CANVAS_INK[ink], PATTERN_STRONG_STRENGTH * factor);
  switch (pattern) {
    case 'none':
      return null;
    case 'dots':
      return {
        backgroundImage: `radial-gradient(circle at center, ${fine} 0.5px, transparent 1.5px)`,
        backgroundSize: '20px 20px',
      };
    case 'grid': {
      const grid = lines(fine, 24);
      return { backgroundImage: grid.images.join(', '), backgroundSize: grid.sizes.join(', ') };
    }
    case 'graph': {
      const major = lines(strong, 40);
      const minor = lines(fine, 8);
      return {
        backgroundImage: [...major.images, ...minor.images].join(', '),
        backgroundSize: [...major.sizes, ...minor.sizes].join(', '),
      };
    }
    case 'diagonal':
      return { backgroundImage: `repeating-linear-gradient(45deg, ${fine} 0 1px, transparent 1px 14px)` };
    case 'noise':
      return { backgroundImage: NOISE_IMAGE, backgroundSize: '160px 160px' };
  }
}
