// Colour arithmetic for the appearance: WCAG 2 relative luminance and contrast ratio, mixing
// towards black in OKLab, and the four accent values the rest of the interface draws with.
// Everything works on `#rrggbb` strings (either case) and answers lower-case `#rrggbb`.

export type Rgb = readonly [number, number, number];

export const WHITE = '#ffffff';
export const NEAR_BLACK = '#0b0b0f';
/** The contrast a filled control's white text must reach on the solid accent. */
export const SOLID_CONTRAST = 4.5;

/** Channels 0–1 of a `#rrggbb` colour. */
export function parseHex(hex: string): Rgb {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`);
  return [parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255];
}

/** `#rrggbb` of channels 0–1, clamped and rounded to the nearest 8-bit step. */
export function toHex(rgb: Rgb): string {
  return (
    '#' +
    rgb
      .map((c) =>
        Math.round(Math.min(1, Math.max(0, c)) * 255)
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
  );
}

const toLinear = (c: number): number => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const toGamma = (c: number): number => (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055);

/** WCAG 2 relative luminance. */
export function relativeLuminance(hex: string): number {
  const [r, g, b] = parseHex(hex).map(toLinear);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG 2 contrast ratio, 1 to 21, symmetric in its arguments. */
export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function linearToOklab([r, g, b]: Rgb): Rgb {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function oklabToLinear([L, a, b]: Rgb): Rgb {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

/** The colour mixed with black in OKLab; `amount` 0 keeps it, 1 gives black. */
export function mixWithBlack(hex: string, amount: number): string {
  const lab = linearToOklab(parseHex(hex).map(toLinear) as unknown as Rgb);
  const mixed = lab.map((v) => v * (1 - amount)) as unknown as Rgb;
  return toHex(oklabToLinear(mixed).map(toGamma) as unknown as Rgb);
}

/**
 * The colour darkened towards black just enough for white text on it to reach a 4.5 contrast
 * ratio: unchanged when it already does, otherwise the smallest black amount found by 20
 * halvings of the range 0–100 %.
 */
export function solidForWhite(hex: string): string {
  if (contrastRatio(hex, WHITE) >= SOLID_CONTRAST) return hex.toLowerCase();
  let low = 0;
  let high = 1;
  for (let i = 0; i < 20; i++) {
    const mid = (low + high) / 2;
    if (contrastRatio(mixWithBlack(hex, mid), WHITE) >= SOLID_CONTRAST) high = mid;
    else low = mid;
  }
  return mixWithBlack(hex, high);
}

/** White or near-black, whichever contrasts more with the colour (white on a tie). */
export function textOn(hex: string): string {
  return contrastRatio(hex, WHITE) >= contrastRatio(hex, NEAR_BLACK) ? WHITE : NEAR_BLACK;
}

/** The four accent values drawn by the interface, all derived from one accent colour. */
export interface AccentValues {
  readonly accent: string;
  readonly onAccent: string;
  readonly solid: string;
  readonly onSolid: string;
}

export function deriveAccent(hex: string): AccentValues {
  return { accent: hex.toLowerCase(), onAccent: textOn(hex), solid: solidForWhite(hex), onSolid: WHITE };
}

/** The colour at the given opacity (0–1), as `rgb(r g b / a%)`. */
export function withAlpha(hex: string, alpha: number): string {
  const [r, g, b] = parseHex(hex).map((c) => Math.round(c * 255));
  return `rgb(${r} ${g} ${b} / ${Math.round(alpha * 1000) / 10}%)`;
}
