// The cache of what the core answered. Views read through it and never keep their own
// copies; the core's change events refresh or patch it. A load whose view went away or that
// a newer load replaced is dropped by the cache itself, so a late answer never overwrites a
// newer one. Nothing refetches on its own: the core says when data changed.

import { QueryClient } from '@tanstack/react-query';

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: Infinity,
      gcTime: 5 * 60_000,
      retry: false,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
    },
  },
});

/** The cache's keys, one place for all. */
export const claves = {
  espacios: ['spaces'] as const,
  pendientes: ['pending'] as const,
  actividadEnMarcha: ['running'] as const,
  perfil: ['profile'] as const,
  /** The local people directory (names and avatars of the people spaces are shared with). */
  personas: ['people'] as const,
  /** An activity's recorded sessions: followed by its id and its clock's state. */
  sesiones: ['task-sessions'] as const,
  /** An activity's attachments: followed by its id. */
  adjuntos: ['task-attachments'] as const,
  /** An activity's comments: followed by its id. */
  comentarios: ['task-comments'] as const,
  /** The service's e-mail reminder capability: followed by the signed-in user's id. */
  capacidadDeCorreo: ['email-capability'] as const,
};
