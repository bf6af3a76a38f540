// One tooltip for the whole interface: shown on hover after a short delay and on keyboard
// focus, never the only place a text lives (icon buttons also carry an accessible name).
//
// A tooltip costs its element two data attributes and nothing else: one layer, mounted once
// with the provider, watches pointer and focus for the whole document and draws the one
// tooltip that is showing. A list of ten thousand rows, each with several tooltips, mounts
// and scrolls as fast as it would without them.

import { cloneElement, useCallback, useEffect, useState, type ReactElement, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

type Side = 'top' | 'right' | 'bottom' | 'left';

/** Delay before a hovered element's tooltip shows. */
const DELAY_MS = 450;
/** After one tooltip hides, the next shows without delay within this time. */
const SKIP_DELAY_MS = 200;
/** Gap between the element and its tooltip, and the least distance to the window's edges. */
const GAP = 6;
const EDGE = 8;
const TIP_ID = 'pluro-tooltip';

const TEXT = 'data-tooltip';
const SIDE = 'data-tooltip-side';

interface Props {
  text: string | null | undefined;
  side?: Side;
  children: ReactElement;
}

/** Gives the element its tooltip: the text shown while it is hovered or has keyboard focus. */
export function Tooltip({ text, side = 'top', children }: Props) {
  if (!text) return children;
  return cloneElement(children, { [TEXT]: text, [SIDE]: side });
}

interface Shown {
  target: HTMLElement;
  text: string;
  side: Side;
}

/** Where a tooltip of this size goes beside the element: the asked side, or the opposite when it does not fit. */
export function placeTooltip(
  anchor: { top: number; bottom: number; left: number; right: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  side: Side,
): { top: number; left: number } {
  const fitsTop = anchor.top - GAP - size.height >= EDGE;
  const fitsBottom = anchor.bottom + GAP + size.height <= viewport.height - EDGE;
  const fitsLeft = anchor.left - GAP - size.width >= EDGE;
  const fitsRight = anchor.right + GAP + size.width <= viewport.width - EDGE;
  let chosen = side;
  if (side === 'top' && !fitsTop && fitsBottom) chosen = 'bottom';
  else if (side === 'bottom' && !fitsBottom && fitsTop) chosen = 'top';
  else if (side === 'left' && !fitsLeft && fitsRight) chosen = 'right';
  else if (side === 'right' && !fitsRight && fitsLeft) chosen = 'left';
  const clamp = (value: number, max: number) => Math.max(EDGE, Math.min(value, max - EDGE));
  const midX = (anchor.left + anchor.right) / 2 - size.width / 2;
  const midY = (anchor.top + anchor.bottom) / 2 - size.height / 2;
  switch (chosen) {
    case 'top':
      return { top: anchor.top - GAP - size.height, left: clamp(midX, viewport.width - size.width) };
    case 'bottom':
      return { top: anchor.bottom + GAP, left: clamp(midX, viewport.width - size.width) };
    case 'left':
      return { top: clamp(midY, viewport.height - size.height), left: anchor.left - GAP - size.width };
    case 'right':
      return { top: clamp(midY, viewport.height - size.height), left: anchor.right + GAP };
  }
}

function tipOf(node: EventTarget | null): HTMLElement | null {
  return node instanceof Element ? node.closest<HTMLElement>(`[${TEXT}]`) : null;
}

function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);

  useEffect(() => {
    let timer = 0;
    let hiddenAt = 0;
    let current: HTMLElement | null = null;
    const show = (target: HTMLElement) => {
      window.clearTimeout(timer);
      current = target;
      setPosition(null);
      setShown({
        target,
        text: target.getAttribute(TEXT) ?? '',
        side: (target.getAttribute(SIDE) as Side | null) ?? 'top',
      });
    };
    const hide = () => {
      window.clearTimeout(timer);
      if (current) hiddenAt = Date.now();
      current = null;
      setShown(null);
    };
    const onOver = (event: PointerEvent) => {
      if (event.pointerType === 'touch') return;
      const target = tipOf(event.target);
      if (target === current) return;
      if (!target) {
        hide();
        return;
      }
      window.clearTimeout(timer);
      if (current || Date.now() - hiddenAt < SKIP_DELAY_MS) show(target);
      else timer = window.setTimeout(() => show(target), DELAY_MS);
    };
    const onLeaveWindow = (event: PointerEvent) => {
      if (!event.relatedTarget) hide();
    };
    const onFocus = (event: FocusEvent) => {
      const target = tipOf(event.target);
      if (target && target === event.target && target.matches(':focus-visible')) show(target);
      else if (current) hide();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && current) hide();
    };
    document.addEventListener('pointerover', onOver, true);
    document.addEventListener('pointerout', onLeaveWindow, true);
    document.addEventListener('focusin', onFocus, true);
    document.addEventListener('focusout', hide, true);
    document.addEventListener('pointerdown', hide, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', hide, true);
    window.addEventListener('resize', hide);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('pointerover', onOver, true);
      document.removeEventListener('pointerout', onLeaveWindow, true);
      document.removeEventListener('focusin', onFocus, true);
      document.removeEventListener('focusout', hide, true);
      document.removeEventListener('pointerdown', hide, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('resize', hide);
    };
  }, []);

  // The element names its tooltip while it shows, as a described-by relation.
  useEffect(() => {
    if (!shown) return;
    const { target } = shown;
    const before = target.getAttribute('aria-describedby');
    target.setAttribute('aria-describedby', before ? `${before} ${TIP_ID}` : TIP_ID);
    return () => {
      if (before === null) target.removeAttribute('aria-describedby');
      else target.setAttribute('aria-describedby', before);
    };
  }, [shown]);

  // Placed once drawn, when its size is known; an element that left the page takes it away.
  const place = useCallback(
    (node: HTMLDivElement | null) => {
      if (!node || !shown) return;
      if (!shown.target.isConnected) {
        setShown(null);
        return;
      }
      const box = node.getBoundingClientRect();
      setPosition(
        placeTooltip(
          shown.target.getBoundingClientRect(),
          { width: box.width, height: box.height },
          { width: window.innerWidth, height: window.innerHeight },
          shown.side,
        ),
      );
    },
    [shown],
  );

  if (!shown) return null;
  return createPortal(
    <div
      ref={place}
      id={TIP_ID}
      role="tooltip"
      className="tooltip"
      style={
        position
          ? { position: 'fixed', top: position.top, left: position.left }
          : { position: 'fixed', top: 0, left: 0, visibility: 'hidden' }
      }
    >
      {shown.text}
    </div>,
    document.body,
  );
}

export const TooltipProvider = ({ children }: { children: ReactNode }) => (
  <>
    {children}
    <TooltipLayer />
  </>
);
