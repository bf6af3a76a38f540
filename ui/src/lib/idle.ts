// Work that may wait until the page has nothing else to do: preparing what a first use would
// otherwise build in the middle of an interaction.

/** Runs `fn` once the main thread is idle (or after two seconds at the latest). */
export function whenIdle(fn: () => void): void {
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(() => fn(), { timeout: 2000 });
  else window.setTimeout(fn, 200);
}
