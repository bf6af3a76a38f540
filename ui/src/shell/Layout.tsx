// The root route: the boot gate, then the spaces holder and the shell around the page.
// Until accounts arrive the gate opens at once, as for someone working without an account.

import { Suspense, useEffect, useState, type ReactNode } from 'react';
import { Outlet } from 'react-router-dom';
import { StaleWorkdayCheck } from '../attendance/StaleWorkdayCheck';
import { CanvasLayers } from '../appearance/CanvasLayers';
import { PomodoroProvider } from '../focus/PomodoroProvider';
import { startSound } from '../focus/sound/sound';
import { DeepLinks } from './DeepLinks';
import { PageContextProvider } from './PageContext';
import { Shortcuts } from './Shortcuts';
import { Sidebar } from './Sidebar';
import { LoadingScreen } from './LoadingScreen';
import { SpacesProvider, useSpaces } from './SpacesProvider';

/**
 * Holds the shell back until the spaces are first read (the first read also opens and
 * migrates the database). The loading screen shows only when that takes more than 150 ms,
 * so a quick start never flashes it.
 */
function FirstRead({ children }: { children: ReactNode }) {
  const { loading } = useSpaces();
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!loading) return;
    const timer = setTimeout(() => setSlow(true), 150);
    return () => clearTimeout(timer);
  }, [loading]);
  if (!loading) return children;
  return slow ? <LoadingScreen syncing={false} /> : null;
}

export function Layout() {
  // The sound engine registers its cue player and applies the stored sound settings.
  useEffect(startSound, []);
  return (
    <SpacesProvider>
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
        {/* Beside the shell, drawing nothing of their own: shortcuts, deep links and the
            stale-workday check (the live-sync switch joins them with its feature). */}
        <Shortcuts />
        <DeepLinks />
        <StaleWorkdayCheck />
      </PageContextProvider>
    </SpacesProvider>
  );
}
