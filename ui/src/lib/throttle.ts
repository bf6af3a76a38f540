// A throttle that runs on both edges: the first call runs at once and opens a window; calls
// inside the window only mark it dirty; when the window ends dirty, the action runs again
// and a new window opens, otherwise the throttle goes idle.

export interface Throttle {
  (): void;
  cancel(): void;
}

export function throttleBothEdges(action: () => void, windowMs: number): Throttle {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let dirty = false;

  const open = () => {
    timer = setTimeout(() => {
      if (dirty) {
        dirty = false;
        action();
        open();
      } else {
        timer = null;
      }
    }, windowMs);
  };

  const run = (() => {
    if (timer !== null) {
      dirty = true;
      return;
    }
    action();
    open();
  }) as Throttle;
  run.cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    dirty = false;
  };
  return run;
}
