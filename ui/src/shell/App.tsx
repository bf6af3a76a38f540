// The interface's holders, outermost first: appearance (so even the loading screen has the
// right colours), reminder re-arming, language, then the router with the route table.

import { QueryClientProvider } from '@tanstack/react-query';
import { createBrowserRouter, RouterProvider } from 'react-router-dom';
import { AppearanceProvider } from '../appearance/AppearanceProvider';
import { TooltipProvider } from '../components/Tooltip';
import { IdiomaProvider } from '../i18n/IdiomaProvider';
import { queryClient } from '../lib/queries';
import { ReminderRearm } from './ReminderRearm';
import { routes } from './routes';

const router = createBrowserRouter(routes);

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <AppearanceProvider>
        <ReminderRearm />
        <IdiomaProvider>
          <TooltipProvider>
            <RouterProvider router={router} />
          </TooltipProvider>
        </IdiomaProvider>
      </AppearanceProvider>
    </QueryClientProvider>
  );
}
