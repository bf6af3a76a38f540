// The one way every account and sync failure becomes the text the user reads. The core
// answers with Spanish texts (its own, or the service's message as received); this side
// turns whatever failed into one text and draws it in the interface language. A text the
// English catalogue does not know is shown as received.

import { EN } from '../i18n/en';
import { idiomaActual, t } from '../i18n/translate';

const DESCONOCIDO = 'Error desconocido al sincronizar.';
/** The core fills the status in; the catalogue holds the text with its placeholder. */
const ERROR_DEL_SERVIDOR = /^Error del servidor \((\d+)\)\.$/;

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
  const servidor = ERROR_DEL_SERVIDOR.exec(limpio);
  if (servidor) return t('Error del servidor ({codigo}).', { codigo: servidor[1] });
  return Object.prototype.hasOwnProperty.call(EN, limpio) ? EN[limpio] : null;
}

/**
 * The text shown for a failed operation. A service message sent as a list arrives joined by
 * ", "; it is translated piece by piece when every piece is known.
 */
export function textoDeError(fallo: unknown): string {
  const texto = textoCrudo(fallo);
  if (idiomaActual() !== 'en') return texto;
  const entero = enIngles(texto);
  if (entero !== null) return entero;
  const piezas = texto.split(', ');
  if (piezas.length > 1) {
    const traducidas = piezas.map(enIngles);
    if (traducidas.every((p) => p !== null)) return traducidas.join(', ');
  }
  return texto;
}

/** The service refused a registration because that account waits for its deletion. */
export const ALTA_DE_CUENTA_POR_BORRAR = 'Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.';

export function esAltaDeCuentaPorBorrar(fallo: unknown): boolean {
  return textoCrudo(fallo).trim() === ALTA_DE_CUENTA_POR_BORRAR;
}
