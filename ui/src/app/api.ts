// The application itself, as the host answers it.

import { invoke } from '../bridge';
import type { NoArgs } from '../bridge/types';

export interface AppCommands {
  getVersion: { args: NoArgs; result: string };
}

/** Version of the running core and host. */
export function getVersion(): Promise<string> {
  return invoke('getVersion');
}
