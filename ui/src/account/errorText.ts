// The text of a failed operation in the interface language. The core answers with Spanish
// texts (its own, or the service's message as received) and a code; this turns whatever
// failed into one text. A text the English catalogue does not know is shown as received.
// Shared by the account pages and the holder's dialogs.

import { codigoDe, statusDe } from '../bridge/failure';
import { EN } from '../i18n/en';
import { idiomaActual, t } from '../i18n/translate';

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
