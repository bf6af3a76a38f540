// The session and sync holder. The core owns the session and runs every sync; this holder
// mirrors its state from the `sync-status` event and offers the account operations. It asks
// for the state once when it mounts, which also starts the core's silent resume, and asks
// for a sync whenever the window becomes visible again while signed in. It draws the
// account dialogs beside the whole application, one at a time: the restore dialog, the
// remote-deletion dialog, then the deletion notice kept across the reload after a deletion.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke, listen } from '../bridge';
import { afterSync } from '../lib/notifiers';
import { queryKeys, queryClient } from '../lib/queries';
import { borrar, PREFERENCIAS } from '../lib/storage';
import { RestoreDialog } from './RestoreDialog';
import { DeletionNotice, RemoteDeletionDialog } from './DeletionDialogs';
import { borrarAviso, guardarAviso, leerAviso, terminarDeSalir, type AvisoDeBaja } from './deletion';
import type { SessionState } from '../work/session/api';

export interface SyncValue extends Omit<SessionState, 'sharedByMe'> {
  /** Own spaces the user shares with others. */
  sharedByMe: ReadonlySet<string>;
  /** Asks for the live timer; it only runs while the window is visible. */
  setLiveSync: (on: boolean) => void;
  signIn: (email: string, password: string) => Promise<void>;
  signUp: (email: string, password: string) => Promise<void>;
  signInWithGoogle: () => Promise<void>;
  /** With `wipeData` the interface starts again on a fresh database. */
  signOut: (wipeData?: boolean) => Promise<void>;
  /** Runs a sync now (or joins the running one); fails with the run's text. */
  syncNow: () => Promise<void>;
  restoreAccount: () => Promise<void>;
  cancelRestore: () => Promise<void>;
  /** Deletes the account, then leaves it here (erasing or keeping the data) and reloads. */
  deleteAccount: (wipeData: boolean) => Promise<void>;
  /** Only with `remoteDeletion` set: leaves the account another computer deleted. */
  leaveAfterRemoteDeletion: (wipeData: boolean) => Promise<void>;
  /** The notice read once when the holder was created, until dismissed. */
  deletionNotice: AvisoDeBaja | null;
  dismissDeletionNotice: () => void;
}

const INICIAL: SessionState = {
  status: 'signed-out',
  isSignedIn: false,
  booting: true,
  email: null,
  userId: null,
  lastSyncedAt: null,
  pending: 0,
  error: null,
  errorCode: null,
  errorStatus: null,
  pendingRestore: null,
  remoteDeletion: null,
  sharedByMe: [],
};

const NADIE = new Set<string>();
const FUERA = () => Promise.reject(new Error('No hay sesión activa.'));

/** Outside the holder (isolated views and their tests): signed out, nothing to do. */
const SIN_HOLDER: SyncValue = {
  ...INICIAL,
  booting: false,
  sharedByMe: NADIE,
  setLiveSync: () => undefined,
  signIn: FUERA,
  signUp: FUERA,
  signInWithGoogle: FUERA,
  signOut: FUERA,
  syncNow: FUERA,
  restoreAccount: FUERA,
  cancelRestore: FUERA,
  deleteAccount: FUERA,
  leaveAfterRemoteDeletion: FUERA,
  deletionNotice: null,
  dismissDeletionNotice: () => undefined,
};

const SyncContext = createContext<SyncValue>(SIN_HOLDER);

export function useSync(): SyncValue {
  return useContext(SyncContext);
}

const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

export function SyncProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<SessionState>(INICIAL);
  const signedIn = useRef(false);
  useEffect(() => {
    signedIn.current = state.isSignedIn;
  }, [state.isSignedIn]);

  useEffect(() => {
    let live = true;
    // The core announces every change of its state, so an announcement heard before the
    // answer is at least as new as the answer: the answer then only fills in what is missing.
    let heard = false;
    const off = listen('sync-status', (payload) => {
      heard = true;
      setState((prev) => ({ ...prev, ...payload }));
    });
    invoke('sessionState').then(
      (answer) => live && setState((prev) => (heard ? { ...answer, ...prev } : { ...prev, ...answer })),
      (error: unknown) => {
        console.error('Error leyendo la sesión', error);
        if (live) setState((prev) => ({ ...prev, booting: false }));
      },
    );
    return () => {
      live = false;
      off();
    };
  }, []);

  // A sync that brought rows says so once, with no detail: the views re-read what they show
  // through their own subscriptions; the cached per-activity lists that are on screen are
  // read again here (the others when next shown).
  useEffect(
    () =>
      afterSync.subscribe(() => {
        for (const queryKey of [queryKeys.attachments, queryKeys.sessions])
          void queryClient.invalidateQueries({ queryKey });
      }),
    [],
  );

  // The live timer runs only while it is asked for and the window is visible; coming back
  // into view is itself a reason to sync.
  const liveWanted = useRef(false);
  const liveSent = useRef(false);
  const sendLive = useCallback(() => {
    const on = liveWanted.current && visible();
    if (on === liveSent.current) return;
    liveSent.current = on;
    invoke('setLiveSync', { on }).catch((error: unknown) => console.error('Error cambiando el sync en vivo', error));
  }, []);
  const setLiveSync = useCallback(
    (on: boolean) => {
      liveWanted.current = on;
      sendLive();
    },
    [sendLive],
  );
  useEffect(() => {
    const onVisibility = () => {
      sendLive();
      if (visible() && signedIn.current) {
        invoke('syncNow').catch(() => undefined); // the failure shows in the state
      }
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [sendLive]);

  const signIn = useCallback(async (email: string, password: string) => {
    await invoke('signIn', { email, password });
  }, []);
  const signUp = useCallback(async (email: string, password: string) => {
    await invoke('signUp', { email, password });
  }, []);
  const signInWithGoogle = useCallback(async () => {
    await invoke('signInWithGoogle');
  }, []);
  const signOut = useCallback(async (wipeData = false) => {
    await invoke('signOut', { wipeData });
    if (wipeData) {
      // The database is fresh again: the stored space and filters name nothing any more,
      // and every holder starts over.
      borrar(PREFERENCIAS.espacio);
      borrar(PREFERENCIAS.filtros);
      window.location.assign('/');
    }
  }, []);
  const syncNow = useCallback(async () => {
    await invoke('syncNow');
  }, []);
  const restoreAccount = useCallback(async () => {
    await invoke('restoreAccount');
  }, []);
  const cancelRestore = useCallback(async () => {
    await invoke('cancelRestore');
  }, []);
  const deleteAccount = useCallback(async (wipeData: boolean) => {
    const salida = await invoke('deleteAccount', { wipeData });
    guardarAviso({ purgeAt: salida.purgeAt, desdeOtroEquipo: false });
    await terminarDeSalir(salida, wipeData);
  }, []);
  const leaveAfterRemoteDeletion = useCallback(async (wipeData: boolean) => {
    const salida = await invoke('leaveAfterRemoteDeletion', { wipeData });
    guardarAviso({ purgeAt: salida.purgeAt, desdeOtroEquipo: true });
    await terminarDeSalir(salida, wipeData);
  }, []);
  const [deletionNotice, setDeletionNotice] = useState<AvisoDeBaja | null>(leerAviso);
  const dismissDeletionNotice = useCallback(() => {
    borrarAviso();
    setDeletionNotice(null);
  }, []);

  // One set for as long as the list stays the same, so that its readers do not redraw.
  const sharedList = state.sharedByMe.join(',');
  const sharedByMe = useMemo<ReadonlySet<string>>(
    () => (sharedList ? new Set(sharedList.split(',')) : NADIE),
    [sharedList],
  );

  const value = useMemo<SyncValue>(
    () => ({
      ...state,
      sharedByMe,
      setLiveSync,
      signIn,
      signUp,
      signInWithGoogle,
      signOut,
      syncNow,
      restoreAccount,
      cancelRestore,
      deleteAccount,
      leaveAfterRemoteDeletion,
      deletionNotice,
      dismissDeletionNotice,
    }),
    [
      state,
      sharedByMe,
      setLiveSync,
      signIn,
      signUp,
      signInWithGoogle,
      signOut,
      syncNow,
      restoreAccount,
      cancelRestore,
      deleteAccount,
      leaveAfterRemoteDeletion,
      deletionNotice,
      dismissDeletionNotice,
    ],
  );

  return (
    <SyncContext.Provider value={value}>
      {children}
      {state.pendingRestore !== null ? (
        <RestoreDialog purgeAt={state.pendingRestore} restoreAccount={restoreAccount} cancelRestore={cancelRestore} />
      ) : state.remoteDeletion !== null ? (
        <RemoteDeletionDialog purgeAt={state.remoteDeletion} leave={leaveAfterRemoteDeletion} />
      ) : deletionNotice !== null ? (
        <DeletionNotice notice={deletionNotice} dismiss={dismissDeletionNotice} />
      ) : null}
    </SyncContext.Provider>
  );
}
