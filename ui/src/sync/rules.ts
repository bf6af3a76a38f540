// The account forms' rules: what the password card may send, and the deletion's confirmation word.

import { clave } from '../i18n/translate';

export const LARGO_MINIMO = 8;

/** Whether the new password may be sent, and what to say under the fields. */
export function revisarContrasena(
  nueva: string,
  repetida: string,
  actual: string | null,
): { valida: boolean; aviso: string | null } {
  const corta = [...nueva].length < LARGO_MINIMO; // characters, not UTF-16 units
  const distinta = nueva !== repetida;
  const valida = !corta && !distinta && (actual === null || actual !== '');
  const aviso =
    nueva !== '' && corta
      ? clave('La contraseña debe tener al menos 8 caracteres.')
      : repetida !== '' && distinta
        ? clave('Las contraseñas no coinciden.')
        : null;
  return { valida, aviso };
}

/** The deletion dialog's confirmation: the typed text, trimmed and in any case, is the word. */
export function palabraConfirmada(escrito: string, palabra: string): boolean {
  return escrito.trim().toLocaleUpperCase() === palabra.toLocaleUpperCase();
}
