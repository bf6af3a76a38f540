import { afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma, normalizarIdioma, t, tc, tn } from './translate';

describe('translating', () => {
  afterEach(() => fijarIdioma('es'));

  // what, language, call, expected
  const cases: [string, 'es' | 'en', () => string, string][] = [
    ['a known text', 'en', () => t('Guardando…'), 'Saving…'],
    ['a known text, in Spanish', 'es', () => t('Guardando…'), 'Guardando…'],
    ['a missing text falls back to Spanish', 'en', () => t('Texto que nadie tradujo'), 'Texto que nadie tradujo'],
    ['placeholders', 'en', () => t('Sesión {n} de {total}', { n: 2, total: 4 }), 'Session 2 of 4'],
    ['placeholders, in Spanish', 'es', () => t('Sesión {n} de {total}', { n: 2, total: 4 }), 'Sesión 2 de 4'],
    ['a placeholder without a value stays', 'en', () => t('Sesión {n} de {total}', { n: 2 }), 'Session 2 of {total}'],
    ['a value is written as given', 'en', () => t('De {nombre}', { nombre: '$& {n}' }), 'From $& {n}'],
    ['a value that names no placeholder is ignored', 'en', () => t('Cancelar', { n: 1 }), 'Cancel'],
    ['a context key', 'en', () => tc('status', 'Inicio'), 'Not started'],
    ['the same word without context', 'en', () => t('Inicio'), 'Home'],
    ['a context key, in Spanish', 'es', () => tc('status', 'Inicio'), 'Inicio'],
    ['a context key that is missing', 'en', () => tc('otro', 'Inicio'), 'Inicio'],
    ['plural at 0', 'en', () => tn(0, '1 actividad', '{n} actividades'), '0 activities'],
    ['plural at 1', 'en', () => tn(1, '1 actividad', '{n} actividades'), '1 activity'],
    ['plural at 2', 'en', () => tn(2, '1 actividad', '{n} actividades'), '2 activities'],
    ['plural at 2, in Spanish', 'es', () => tn(2, '1 actividad', '{n} actividades'), '2 actividades'],
    [
      'plural with more values',
      'en',
      () => tn(3, '1 pendiente con fecha en {espacio}', '{n} pendientes con fecha en {espacio}', { espacio: 'Casa' }),
      '3 pending with a date in Casa',
    ],
  ];
  it.each(cases)('%s', (_what, idioma, call, expected) => {
    fijarIdioma(idioma);
    expect(call()).toBe(expected);
  });
});

describe('the stored language', () => {
  it.each([
    ['en', 'en'],
    ['es', 'es'],
    ['EN', 'es'],
    ['fr', 'es'],
    [null, 'es'],
    [undefined, 'es'],
  ])('%s → %s', (stored, idioma) => {
    expect(normalizarIdioma(stored)).toBe(idioma);
  });
});
