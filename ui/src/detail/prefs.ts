// How the activity detail is shown, kept across restarts: a side panel (the default) or a
// large centred window.

import { escribir, leer } from '../lib/storage';

export type DetailMode = 'panel' | 'ventana';

const KEY = 'mirel-detalle-modo';

/** Anything but `ventana` reads as the panel. */
export function leerModo(): DetailMode {
  return leer(KEY) === 'ventana' ? 'ventana' : 'panel';
}

export function guardarModo(mode: DetailMode): void {
  escribir(KEY, mode);
}
