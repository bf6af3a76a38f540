// The route table. Pages arrive with the work that builds them; a path without its page
// yet shows the not-found page, like any unknown path.

import { lazy } from 'react';
import { Navigate, useParams, type RouteObject } from 'react-router-dom';
import { Layout } from './Layout';
import { NotFound } from '../components/NotFound';

// Pages load on first visit, so the shell's own code stays small.
const HomePage = lazy(() => import('./HomeRoute').then((m) => ({ default: m.HomeRoute })));
const AgendaPage = lazy(() => import('../agenda/AgendaPage').then((m) => ({ default: m.AgendaPage })));
const ProfilePage = lazy(() => import('../reports/ProfilePage').then((m) => ({ default: m.ProfilePage })));
const AttendancePage = lazy(() => import('../attendance/AttendancePage').then((m) => ({ default: m.AttendancePage })));
const SettingsPage = lazy(() => import('./SettingsRoute').then((m) => ({ default: m.SettingsRoute })));
const FocusPage = lazy(() => import('../focus/FocusPage').then((m) => ({ default: m.FocusPage })));
const ClockPage = lazy(() => import('../focus/ClockPage').then((m) => ({ default: m.ClockPage })));

const MODOS_DE_FOCUS = new Set(['cronometro', 'temporizador']);

/** `/focus/:modo/:taskId` with an unknown mode goes back to `/focus`. */
function FocusModeGuard() {
  const { modo } = useParams();
  if (!modo || !MODOS_DE_FOCUS.has(modo)) return <Navigate to="/focus" replace />;
  return <ClockPage />;
}

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <Layout />,
    children: [
      { index: true, element: <HomePage /> },
      { path: 'focus', element: <FocusPage /> },
      { path: 'agenda', element: <AgendaPage /> },
      { path: 'perfil', element: <ProfilePage /> },
      { path: 'focus/:modo/:taskId', element: <FocusModeGuard /> },
      { path: 'focus/*', element: <Navigate to="/focus" replace /> },
      { path: 'jornada', element: <AttendancePage /> },
      { path: 'configuracion', element: <Navigate to="/configuracion/perfil" replace /> },
      { path: 'configuracion/:slug', element: <SettingsPage /> },
      { path: 'calendario', element: <Navigate to="/jornada" replace /> },
      { path: 'reportes', element: <Navigate to="/perfil" replace /> },
      { path: 'pomodoro', element: <Navigate to="/focus" replace /> },
      { path: 'acerca', element: <Navigate to="/" replace /> },
      { path: '*', element: <NotFound /> },
    ],
  },
];
