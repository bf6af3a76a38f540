// The root route: the boot gate, then the spaces holder and the shell around the page.
// Until accounts arrive the gate opens at once, as for someone working without an account.

import { Outlet } from 'react-router-dom';
import { CanvasLayers } from '../appearance/CanvasLayers';
import { DeepLinks } from './DeepLinks';
import { PageContextProvider } from './PageContext';
import { Shortcuts } from './Shortcuts';
import { Sidebar } from './Sidebar';
import { SpacesProvider } from './SpacesProvider';

export function Layout() {
  return (
    <SpacesProvider>
      <PageContextProvider>
        <div className="shell">
          <Sidebar />
          <main className="main-area">
            <CanvasLayers />
            <div className="content">
              <Outlet />
            </div>
          </main>
        </div>
        <Shortcuts />
        <DeepLinks />
      </PageContextProvider>
    </SpacesProvider>
  );
}
