// The web view's key-value storage, guarded: a read that fails yields nothing and a write
// that fails is dropped, so a locked or full storage never breaks a screen; the caller's
// default applies and the change lasts for the session only.

function store(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function leer(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function escribir(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    /* the value lives for this session only */
  }
}

export function borrar(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    /* nothing to undo */
  }
}

/** The view preferences of the shell, by their stored key. */
export const PREFERENCIAS = {
  barraComprimida: 'mirel-sidebar-collapsed',
  todosAbierta: 'mirel-sidebar-todos-abierta',
  espacio: 'mirel-space',
  invitado: 'mirel-guest',
  /** The space screen's saved filters; removed with the data they name. */
  filtros: 'mirel-filters',
} as const;
