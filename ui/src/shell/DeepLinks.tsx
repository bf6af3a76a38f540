// Opens what the application's own addresses ask for: the ones that started the app (once
// per run, even if this element mounts again) and the ones that arrive while it runs.

import { useCallback, useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke, listen } from '../bridge';
import { leerEnlace } from '../lib/deeplink';
import { useSync } from '../account/SyncProvider';
import { useSpaces } from '../activities/SpacesProvider';

let arranqueAtendido = false;

export function DeepLinks() {
  const navigate = useNavigate();
  const { selectSpace } = useSpaces();
  const { isSignedIn, syncNow } = useSync();
  const handle = useCallback(
    async (address: string) => {
      const link = leerEnlace(address);
      if (!link) return;
      if (link.tipo === 'notificaciones') {
        navigate('/configuracion/notificaciones');
        return;
      }
      // An activity made on another computer may not be here yet: signed in, sync once and
      // look again before giving up.
      const find = () => invoke('taskLocation', { id: link.id }).catch(() => null);
      let where = await find();
      if (!where && isSignedIn) {
        await syncNow().catch(() => undefined);
        where = await find();
      }
      if (!where) {
        navigate('/');
        return;
      }
      selectSpace(where.ownerId, where.spaceId);
      navigate(`/?tarea=${encodeURIComponent(link.id)}`);
    },
    [navigate, selectSpace, isSignedIn, syncNow],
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
