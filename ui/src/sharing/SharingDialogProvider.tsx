// One way to open the sharing dialog of a space from anywhere: `useSharingDialog()` gives a
// function taking the space ({ id, ownerId, name }) and, optionally, the element focus goes
// back to when it closes (by default what was focused when it opened; a menu item is gone by
// then, so menus pass their button). Only while signed in; without a session the call does
// nothing (the entry points are hidden then).

import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from 'react';
import { useSync } from '../account/SyncProvider';
import { SharingDialog, type SharedSpace } from './SharingDialog';

type OpenSharing = (space: SharedSpace, returnFocusTo?: HTMLElement | null) => void;

const SharingContext = createContext<OpenSharing>(() => undefined);

export function useSharingDialog(): OpenSharing {
  return useContext(SharingContext);
}

export function SharingDialogProvider({ children }: { children: ReactNode }) {
  const { isSignedIn } = useSync();
  const [space, setSpace] = useState<SharedSpace | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const open = useCallback(
    (next: SharedSpace, returnFocusTo?: HTMLElement | null) => {
      if (!isSignedIn) return;
      opener.current = returnFocusTo ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
      setSpace({ id: next.id, ownerId: next.ownerId, name: next.name });
    },
    [isSignedIn],
  );
  const close = useCallback(() => {
    setSpace(null);
    const back = opener.current;
    opener.current = null;
    // After the dialog has gone, so that its own focus handling does not undo this.
    window.setTimeout(() => back?.isConnected && back.focus(), 0);
  }, []);
  return (
    <SharingContext.Provider value={open}>
      {children}
      {space && isSignedIn && <SharingDialog key={`${space.ownerId}:${space.id}`} space={space} onClose={close} />}
    </SharingContext.Provider>
  );
}
