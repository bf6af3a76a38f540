// What the interface does around leaving a deleted account: the notice kept in this window's
// session storage across the reload that follows, and the steps the core leaves to the host
// and the web view (attachment files, armed reminders, the stored flags).

import { invoke } from '../bridge';
import { borrar, escribir, PREFERENCIAS } from '../lib/storage';
import type { LeftAccount } from '../work/session/api';

export const CLAVE_AVISO_BAJA = 'mirel-aviso-baja';

/** The notice shown once after the reload: when the account goes, and whether it was asked elsewhere. */
export interface AvisoDeBaja {
  purgeAt: number;
  desdeOtroEquipo: boolean;
}

function sesion(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** The stored notice; a value that is not JSON or has no numeric `purgeAt` is no notice. */
export function leerAviso(): AvisoDeBaja | null {
  let texto: string | null = null;
  try {
    texto = sesion()?.getItem(CLAVE_AVISO_BAJA) ?? null;
  } catch {
    return null;
  }
  if (texto === null) return null;
  try {
    const valor: unknown = JSON.parse(texto);
    if (!valor || typeof valor !== 'object') return null;
    const { purgeAt, desdeOtroEquipo } = valor as { purgeAt?: unknown; desdeOtroEquipo?: unknown };
    if (typeof purgeAt !== 'number' || !Number.isFinite(purgeAt)) return null;
    return { purgeAt, desdeOtroEquipo: desdeOtroEquipo === true };
  } catch {
    return null;
  }
}

export function guardarAviso(aviso: AvisoDeBaja): void {
  try {
    sesion()?.setItem(CLAVE_AVISO_BAJA, JSON.stringify(aviso));
  } catch {
    /* the notice is lost with the storage; leaving goes on */
  }
}

export function borrarAviso(): void {
  try {
    sesion()?.removeItem(CLAVE_AVISO_BAJA);
  } catch {
    /* nothing to undo */
  }
}

/**
 * After the core left the account: erasing also deletes the attachment files the rows named
 * (a failure leaves that file, nothing else), disarms every reminder alarm and forgets the
 * guest choice, so the app opens as newly installed; keeping opens it without an account,
 * with the data. Then the stored space and filters go and the interface starts again.
 */
export async function terminarDeSalir(salida: LeftAccount, wipeData: boolean): Promise<void> {
  if (wipeData) {
    for (const path of salida.localFiles) {
      await invoke('attachments_delete', { path }).catch(() => undefined);
    }
    await invoke('reminders_disarm').catch(() => undefined);
    borrar(PREFERENCIAS.invitado);
  } else {
    escribir(PREFERENCIAS.invitado, '1');
  }
  borrar(PREFERENCIAS.espacio);
  borrar(PREFERENCIAS.filtros);
  window.location.assign('/');
}
