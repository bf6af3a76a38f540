// The JSON backup: the core writes and reads its text; saving it to a file is the host's
// export_text (platform/api.ts).

import type { WithNow } from '../bridge/types';

export interface IoCommands {
  /** The backup as JSON text; null when there is no live activity worth saving. */
  exportBackup: { args: WithNow; result: string | null };
  /**
   * Adds what the backup holds as the user's own rows, replacing nothing. The number of
   * activities the backup holds, so importing twice reports the same count.
   */
  importBackup: { args: WithNow<{ text: string }>; result: number };
}
