/** Whether the window runs on macOS, where shortcuts use Cmd and show ⌘. */
export const ES_MAC = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

/** The sidebar's hint for Cmd/Ctrl plus a digit. */
export function pistaDeAtajo(digit: number): string {
  return ES_MAC ? `⌘${digit}` : `Ctrl+${digit}`;
}
