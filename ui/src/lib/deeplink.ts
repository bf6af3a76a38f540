// The application's own addresses (pluro:…) as the host delivers them. The host name and
// the path segments are read together as one list of segments.

export type EnlaceInterno = { tipo: 'tarea'; id: string } | { tipo: 'notificaciones' };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** What an address asks for, or null for anything this version does not know. */
export function leerEnlace(address: string): EnlaceInterno | null {
  const match = /^pluro:(.*)$/i.exec(address.trim());
  if (!match) return null;
  const rest = match[1].replace(/^\/\//, '').split(/[?#]/)[0];
  const segments = rest.split('/').filter((s) => s.length > 0);
  let decoded: string[];
  try {
    decoded = segments.map((s) => decodeURIComponent(s));
  } catch {
    return null;
  }
  if (decoded.length === 2 && decoded[0].toLowerCase() === 'task' && UUID.test(decoded[1])) {
    return { tipo: 'tarea', id: decoded[1].toLowerCase() };
  }
  if (decoded.length === 2 && decoded[0].toLowerCase() === 'settings' && decoded[1] === 'notifications') {
    return { tipo: 'notificaciones' };
  }
  return null;
}
