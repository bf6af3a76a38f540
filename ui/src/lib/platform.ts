/** Whether the window runs on macOS, where shortcuts use Cmd and show ⌘. */
export const IS_MAC = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

/** The sidebar's hint for Cmd/Ctrl plus a digit. */
export function shortcutHint(digit: number): string {
  return IS_MAC ? `⌘${digit}` : `Ctrl+${digit}`;
}
