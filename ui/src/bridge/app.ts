import { invoke } from './index';

/** Version of the running core, e.g. "1.0.0". */
export function getVersion(): Promise<string> {
  return invoke<string>('getVersion', {});
}
