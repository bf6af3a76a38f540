import { afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma } from '../i18n/translate';
import { esAltaDeCuentaPorBorrar, textoDeError } from './errors';

afterEach(() => fijarIdioma('es'));

describe('the text shown for a failure', () => {
  const cases: [string, unknown, string, string][] = [
    [
      'a service message',
      new Error('Correo o contraseña inválidos.'),
      'Correo o contraseña inválidos.',
      'Wrong email or password.',
    ],
    [
      'a message with spaces around it',
      ' Ese espacio no existe. ',
      ' Ese espacio no existe. ',
      "That space doesn't exist.",
    ],
    ['an unknown message, as received', new Error('Algo raro pasó'), 'Algo raro pasó', 'Algo raro pasó'],
    ['a status filled in', new Error('Error del servidor (503).'), 'Error del servidor (503).', 'Server error (503).'],
    [
      'a list of known messages',
      new Error('Sesión inválida., Falta el token de acceso.'),
      'Sesión inválida., Falta el token de acceso.',
      'Invalid session., The access token is missing.',
    ],
    [
      'a list with an unknown piece, as received',
      new Error('Sesión inválida., otra cosa'),
      'Sesión inválida., otra cosa',
      'Sesión inválida., otra cosa',
    ],
    ['an empty message', new Error(''), 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    ['nothing at all', null, 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    ['an empty object', {}, 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    ['another value, as JSON', { codigo: 7 }, '{"codigo":7}', '{"codigo":7}'],
  ];
  it.each(cases)('%s', (_name, failure, es, en) => {
    fijarIdioma('es');
    expect(textoDeError(failure)).toBe(es);
    fijarIdioma('en');
    expect(textoDeError(failure)).toBe(en);
  });
});

describe('a registration refused for an account pending deletion', () => {
  it('is told by its exact untranslated text, whatever the language', () => {
    fijarIdioma('en');
    expect(
      esAltaDeCuentaPorBorrar(new Error('Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.')),
    ).toBe(true);
    expect(esAltaDeCuentaPorBorrar(new Error('Esta cuenta está programada para eliminarse.'))).toBe(false);
    expect(esAltaDeCuentaPorBorrar(new Error('Ya existe una cuenta con ese correo.'))).toBe(false);
  });
});
