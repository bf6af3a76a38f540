// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { borrarAviso, CLAVE_AVISO_BAJA, guardarAviso, leerAviso } from './deletion';

describe('the deletion notice kept across the reload', () => {
  afterEach(() => window.sessionStorage.clear());

  it('reads back what was stored, and nothing once removed', () => {
    guardarAviso({ purgeAt: 1775001600000, desdeOtroEquipo: true });
    expect(leerAviso()).toEqual({ purgeAt: 1775001600000, desdeOtroEquipo: true });
    borrarAviso();
    expect(leerAviso()).toBeNull();
  });

  const stored: [string, string, ReturnType<typeof leerAviso>][] = [
    ['counts text that is not JSON as no notice', '{purgeAt: 1', null],
    ['counts a date that is not a number as no notice', '{"purgeAt":"2026-04-01","desdeOtroEquipo":false}', null],
    ['counts JSON that is not an object as no notice', '1775001600000', null],
    [
      'an own deletion without the flag',
      '{"purgeAt":1775001600000}',
      { purgeAt: 1775001600000, desdeOtroEquipo: false },
    ],
  ];
  it.each(stored)('%s', (_name, text, notice) => {
    window.sessionStorage.setItem(CLAVE_AVISO_BAJA, text);
    expect(leerAviso()).toEqual(notice);
  });
});
