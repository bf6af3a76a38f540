// Opens what the application's own addresses ask for: the ones that started the app (once
// per run, even if this element mounts again) and the ones that arrive while it runs.

import { useCallback, useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke, listen } from '../bridge';
import { leerEnlace } from '../lib/deeplink';
import { useSpaces } from './SpacesProvider';

let arranqueAtendido = false;

export function DeepLinks() {
  const navigate = useNavigate();
  const { selectSpace } = useSpaces();
  const handle = useCallback(
    async (address: string) => {
      const link = leerEnlace(address);
      if (!link) return;
      if (link.tipo === 'notificaciones') {
        navigate('/configuracion/notificaciones');
        return;
      }
      // Without an account there is no sync to run before giving up on an unknown activity.
      const where = await invoke('taskLocation', { id: link.id }).catch(() => null);
      if (!where) {
        navigate('/');
        return;
      }
      selectSpace(where.ownerId, where.spaceId);
      navigate(`/?tarea=${encodeURIComponent(link.id)}`);
    },
    [navigate, selectSpace],
  );

  useEffect(() => {
    if (!arranqueAtendido) {
      arranqueAtendido = true;
      invoke('get_current')
        .then(async (addresses) => {
          for (const address of addresses ?? []) await handle(address);
        })
        .catch((error: unknown) => console.error(error));
    }
    return listen('deep-link://new-url', (addresses) => {
      void (async () => {
        for (const address of addresses) await handle(address);
      })();
    });
  }, [handle]);
  return null;
}
