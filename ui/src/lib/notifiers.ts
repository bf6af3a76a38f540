// In-process channels telling views that stored data changed. They are fed by the core's
// events, so every change made anywhere (this window, another window, a sync) reaches the
// views that show it. A listener that throws is logged and does not stop the others.

import { listen } from '../bridge';
import type { ActivityChange } from '../work/activities/api';

export interface Canal<T> {
  suscribir(listener: (payload: T) => void): () => void;
  emitir(payload: T): void;
}

export function crearCanal<T>(mensajeDeError: string): Canal<T> {
  const listeners = new Set<(payload: T) => void>();
  return {
    suscribir(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    emitir(payload) {
      for (const listener of [...listeners]) {
        try {
          listener(payload);
        } catch (error) {
          console.error(mensajeDeError, error);
        }
      }
    },
  };
}

export const cambiosDeActividad = crearCanal<ActivityChange>('Error avisando de un cambio de actividad');
export const despuesDelSync = crearCanal<null>('Error recargando tras el sync');
export const recargaDePersonas = crearCanal<null>('Error recargando los perfiles');

let conectados = false;

/** Feeds the channels from the core's events; once per run. */
export function conectarNotificadores(): void {
  if (conectados) return;
  conectados = true;
  listen('activity-change', (payload) => cambiosDeActividad.emitir(payload));
  listen('after-sync', () => despuesDelSync.emitir(null));
  listen('people-reload', () => recargaDePersonas.emitir(null));
}
