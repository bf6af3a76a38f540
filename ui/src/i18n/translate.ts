// Translation of interface texts. Spanish is the source language: every text is written in
// Spanish where it is drawn, and that text is the key of its English rendering. Lookups
// happen when a text is drawn, never earlier, so a language change is seen by every text
// drawn after it.

import { EN } from './en';

export type Idioma = 'es' | 'en';

/** Values substituted into `{name}` placeholders. */
export type Valores = Readonly<Record<string, string | number>>;

/** The language key kept in web storage so the first frame is already in the right language. */
export const IDIOMA_KEY = 'pluro.idioma';

let actual: Idioma = 'es';

/** Any stored value other than `en` means Spanish. */
export function normalizarIdioma(value: unknown): Idioma {
  return value === 'en' ? 'en' : 'es';
}

export function idiomaActual(): Idioma {
  return actual;
}

/** Sets the current language and the document's `lang`, so assistive tools read it right. */
export function fijarIdioma(code: Idioma): void {
  actual = code;
  if (typeof document !== 'undefined') document.documentElement.lang = code;
}

const PLACEHOLDER = /\{([a-zA-Z_]+)\}/g;

function rellenar(text: string, valores?: Valores): string {
  if (!valores) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(valores, name) ? String(valores[name]) : whole,
  );
}

function buscar(key: string, fallback: string): string {
  if (actual !== 'en') return fallback;
  return Object.prototype.hasOwnProperty.call(EN, key) ? EN[key] : fallback;
}

/**
 * Translates a Spanish text into the current language and fills its placeholders. A text
 * missing from the catalogue is shown in Spanish; a placeholder without a value stays as written.
 */
export function t(text: string, valores?: Valores): string {
  return rellenar(buscar(text, text), valores);
}

/**
 * As `t`, for a word that means different things in different places: the English lookup
 * uses `context|text`, and Spanish shows the text alone.
 */
export function tc(context: string, text: string, valores?: Valores): string {
  return rellenar(buscar(`${context}|${text}`, text), valores);
}

/**
 * Chooses between a singular and a plural text by comparing the count with 1, then
 * translates the chosen one; `{n}` is filled with the count in either.
 */
export function tn(n: number, singular: string, plural: string, valores?: Valores): string {
  return t(n === 1 ? singular : plural, { n, ...valores });
}

/**
 * Marks a Spanish text that is translated later, where it is drawn (labels kept in tables).
 * It returns the text unchanged; the catalogue check collects these like the texts given to `t`.
 */
export function clave<T extends string>(text: T): T {
  return text;
}
