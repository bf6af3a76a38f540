import { describe, expect, it } from 'vitest';
import { palabraConfirmada, revisarContrasena } from './rules';

describe('the password card', () => {
  const SHORT = 'La contraseña debe tener al menos 8 caracteres.';
  const DIFFERENT = 'Las contraseñas no coinciden.';
  const cases: [string, string, string, string | null, boolean, string | null][] = [
    ['accepts 8 characters', '12345678', '12345678', null, true, null],
    ['refuses 7 characters', '1234567', '1234567', null, false, SHORT],
    ['counts characters, not code units', 'ñandú🙂', 'ñandú🙂', null, false, SHORT],
    ['refuses a repetition that differs', '12345678', '12345679', null, false, DIFFERENT],
    ['says nothing before the repetition is typed', '12345678', '', null, false, null],
    ['says nothing on empty fields', '', '', null, false, null],
    ['needs the current password when the account has one', '12345678', '12345678', '', false, null],
    ['accepts it with the current password', '12345678', '12345678', 'vieja', true, null],
  ];
  it.each(cases)('%s', (_name, nueva, repetida, actual, valida, aviso) => {
    expect(revisarContrasena(nueva, repetida, actual)).toEqual({ valida, aviso });
  });
});

describe('the deletion confirmation word', () => {
  const cases: [string, string, string, boolean][] = [
    ['takes the word as shown', 'ELIMINAR', 'ELIMINAR', true],
    ['takes it in lower case with spaces around', '  eliminar ', 'ELIMINAR', true],
    ['takes the English word in any case', 'Delete', 'DELETE', true],
    ['refuses a part of the word', 'ELIMINA', 'ELIMINAR', false],
    ['refuses spaces inside it', 'ELIMI NAR', 'ELIMINAR', false],
    ['refuses an empty field', '   ', 'ELIMINAR', false],
  ];
  it.each(cases)('%s', (_name, escrito, palabra, listo) => {
    expect(palabraConfirmada(escrito, palabra)).toBe(listo);
  });
});
