// The one way every account and sync failure becomes the text the user reads. The core
// answers with Spanish texts (its own, or the service's message as received) and a code;
// this side turns whatever failed into one text and draws it in the interface language. A
// text the English catalogue does not know is shown as received. Decisions are taken on
// codes (bridge/failure.ts), never on texts.

import { codigoDe, statusDe } from '../bridge/failure';
import { EN } from '../i18n/en';
import { idiomaActual, t } from '../i18n/translate';
import type { SessionState } from '../work/session/api';

const DESCONOCIDO = 'Error desconocido al sincronizar.';

/** Any failure value as one text: an error's message, a text as it is, else its JSON form. */
function textoCrudo(fallo: unknown): string {
  if (fallo instanceof Error) return fallo.message.trim() ? fallo.message : DESCONOCIDO;
  if (typeof fallo === 'string') return fallo.trim() ? fallo : DESCONOCIDO;
  if (fallo && typeof fallo === 'object' && typeof (fallo as { message?: unknown }).message === 'string') {
    const message = (fallo as { message: string }).message;
    if (message.trim()) return message;
  }
  try {
    const json = JSON.stringify(fallo);
    if (json !== undefined && json !== '{}' && json !== 'null') return json;
  } catch {
    /* a value without a JSON form */
  }
  return DESCONOCIDO;
}

/** One Spanish text in English, or null when the catalogue does not know it. */
function enIngles(texto: string): string | null {
  const limpio = texto.trim();
  return Object.prototype.hasOwnProperty.call(EN, limpio) ? EN[limpio] : null;
}

/**
 * The text shown for a failed operation. A service that failed without saying why
 * (`service_error`) is drawn from the status the failure carries. A service message sent as
 * a list arrives joined by ", "; it is translated piece by piece when every piece is known.
 */
export function textoDeError(fallo: unknown): string {
  const texto = textoCrudo(fallo);
  if (idiomaActual() !== 'en') return texto;
  const status = statusDe(fallo);
  if (codigoDe(fallo) === 'service_error' && status !== null)
    return t('Error del servidor ({codigo}).', { codigo: status });
  const entero = enIngles(texto);
  if (entero !== null) return entero;
  const piezas = texto.split(', ');
  if (piezas.length > 1) {
    const traducidas = piezas.map(enIngles);
    if (traducidas.every((p) => p !== null)) return traducidas.join(', ');
  }
  return texto;
}

/** The session's last failure as a failure value (its text, code and status), or null without one. */
export function falloDeLaSesion(
  estado: Pick<SessionState, 'error' | 'errorCode' | 'errorStatus'>,
): { message: string; code: string | null; status?: number } | null {
  if (!estado.error) return null;
  return {
    message: estado.error,
    code: estado.errorCode ?? null,
    ...(typeof estado.errorStatus === 'number' ? { status: estado.errorStatus } : {}),
  };
}

/** The service refused a registration because that account waits for its deletion. */
export function esAltaDeCuentaPorBorrar(fallo: unknown): boolean {
  return codigoDe(fallo) === 'signup_pending_deletion';
}
