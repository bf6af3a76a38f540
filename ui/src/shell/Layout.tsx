// The root route: the session holder and its boot gate, then the spaces holder and the
// shell around the page.

import { Suspense, useEffect, useState, type ReactNode } from 'react';
import { Outlet } from 'react-router-dom';
import { StaleWorkdayCheck } from '../attendance/StaleWorkdayCheck';
import { CanvasLayers } from '../appearance/CanvasLayers';
import { PomodoroProvider } from '../pomodoro/PomodoroProvider';
import { startSound } from '../sound/sound';
import { prepararFormatos } from '../i18n/format';
import { whenIdle } from '../lib/idle';
import { leer, PREFERENCIAS } from '../lib/storage';
import { SyncProvider, useSync } from '../account/SyncProvider';
import { WelcomeScreen } from '../sync/WelcomeScreen';
import { DeepLinks } from './DeepLinks';
import { PageContextProvider } from '../account/PageContext';
import { Shortcuts } from './Shortcuts';
import { CommandPalette } from './CommandPalette';
import { Sidebar } from './Sidebar';
import { LoadingScreen } from './LoadingScreen';
import { LiveSyncSwitch } from './LiveSyncSwitch';
import { SpacesProvider, useSpaces } from '../activities/SpacesProvider';
import { SharingDialogProvider } from '../sharing/SharingDialogProvider';

/** True once `active` has lasted 150 ms, so a quick wait never flashes a loading screen. */
function useSlow(active: boolean): boolean {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => setSlow(true), 150);
    return () => clearTimeout(timer);
  }, [active]);
  return active && slow;
}

/**
 * Waits for the session's silent resume, then opens the application when signed in or when
 * the user chose to work without an account, and the welcome screen otherwise.
 */
function BootGate({ children }: { children: ReactNode }) {
  const { booting, isSignedIn, status } = useSync();
  const [guest, setGuest] = useState(() => leer(PREFERENCIAS.invitado) === '1');
  const slow = useSlow(booting);
  if (booting) return slow ? <LoadingScreen syncing={status === 'syncing'} /> : null;
  if (isSignedIn || guest) return children;
  return <WelcomeScreen onGuest={() => setGuest(true)} />;
}

/**
 * Holds the shell back until the spaces are first read (the first read also opens and
 * migrates the database). The loading screen shows only when that takes more than 150 ms,
 * so a quick start never flashes it.
 */
function FirstRead({ children }: { children: ReactNode }) {
  const { loading } = useSpaces();
  const slow = useSlow(loading);
  if (!loading) return children;
  return slow ? <LoadingScreen syncing={false} /> : null;
}

export function Layout() {
  // The sound engine registers its cue player and applies the stored sound settings.
  useEffect(startSound, []);
  // The rows' date and number formatters are built while nothing else happens.
  useEffect(() => whenIdle(prepararFormatos), []);
  return (
    <SyncProvider>
      <BootGate>
        <SpacesProvider>
          <SharingDialogProvider>
            <PageContextProvider>
              <FirstRead>
                <div className="shell">
                  <Sidebar />
                  <main className="main-area">
                    <CanvasLayers />
                    <div className="content">
                      <PomodoroProvider>
                        <Suspense fallback={null}>
                          <Outlet />
                        </Suspense>
                      </PomodoroProvider>
                    </div>
                  </main>
                </div>
              </FirstRead>
              {/* Beside the shell, drawing nothing of their own. */}
              <Shortcuts />
              <CommandPalette />
              <DeepLinks />
              <StaleWorkdayCheck />
              <LiveSyncSwitch />
            </PageContextProvider>
          </SharingDialogProvider>
        </SpacesProvider>
      </BootGate>
    </SyncProvider>
  );
}
