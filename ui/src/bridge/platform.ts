import { invoke } from './index';

/** The `pluro:` addresses that launched this run, or null. */
export function currentDeepLinks(): Promise<string[] | null> {
  return invoke<string[] | null>('get_current', {});
}

/** Whether the host can show desktop notifications. */
export function isNotificationPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('is_permission_granted', {});
}
