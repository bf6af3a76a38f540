// Keeping the keyboard's place: when the control that had the focus goes away (a field that
// closes, a row that leaves), the focus would fall to the page and the next Tab would start
// from the top. These helpers put it back on the control that acted instead.

/** True when nothing but the page holds the focus. */
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

/**
 * Focuses `target` after the current event, but only if the focus fell to the page meanwhile:
 * a person who clicked elsewhere keeps what they clicked.
 */
export function refocusIfLost(target: () => HTMLElement | null | undefined): void {
  setTimeout(() => {
    if (focusLost()) target()?.focus();
  }, 0);
}

/**
 * Called while `leaving` is still in the page, just before it goes: when it holds the focus,
 * the same control of the next item of its kind (else the one before) takes it, so the
 * keyboard stays where the person was working. `items` selects the item's siblings.
 */
export function handFocusOn(leaving: HTMLElement, items: string): void {
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || !leaving.contains(focused)) return;
  const all = Array.from(document.querySelectorAll<HTMLElement>(items));
  const index = all.indexOf(leaving);
  const neighbour = all[index + 1] ?? all[index - 1];
  if (!neighbour) return;
  const kind = Array.from(focused.classList).find((name) => neighbour.querySelector(`.${CSS.escape(name)}`));
  const same = kind ? neighbour.querySelector<HTMLElement>(`.${CSS.escape(kind)}`) : null;
  (same ?? neighbour.querySelector<HTMLElement>('button, [tabindex="0"]'))?.focus();
}

/**
 * Focuses the element `selector` finds once it is drawn (an activity put back in its list
 * arrives with the core's answer), as long as the focus is still on the control that acted
 * (it may be going away) or fell to the page meanwhile. Gives up after `withinMs`.
 */
export function focusWhenDrawn(selector: string, withinMs = 2000): void {
  const origin = document.activeElement;
  const until = Date.now() + withinMs;
  const look = () => {
    if (document.activeElement !== origin && !focusLost()) return;
    const found = document.querySelector<HTMLElement>(selector);
    if (found) found.focus();
    else if (Date.now() < until) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
