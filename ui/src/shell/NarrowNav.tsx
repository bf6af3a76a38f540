// Narrow windows: the top bar has no room for the all-spaces counts, the spaces or the running
// card, so one button opens them in a drawer under the bar. The drawer is a plain region: Tab
// moves through it, Escape (or a press outside) closes it and gives the focus back to the
// button, and going anywhere closes it.

import { List, X } from '@phosphor-icons/react';
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { useSpaces } from '../activities/SpacesProvider';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { AllSpacesGroup } from './AllSpacesGroup';
import { RunningCard } from './RunningCard';
import { SpacesGroup } from './SpacesGroup';

/** Pop-ups of the drawer's own controls live in portals: pressing in them is not "outside". */
const LAYERS = '[data-radix-popper-content-wrapper], [role="dialog"], [role="menu"], [role="alertdialog"]';

export function NarrowNav() {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const id = useId();
  const { key } = useLocation();
  const { activeSpaceId, activeOwnerId } = useSpaces();

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  }, []);

  // Going to a place, or choosing a space, closes the drawer (drawn only while open); the
  // focus that was in it, or that fell to the page with the control it was on, goes back to
  // the button.
  useEffect(() => {
    const drawer = panel.current;
    if (!drawer) return;
    const focused = document.activeElement;
    close(focused === null || focused === document.body || drawer.contains(focused));
  }, [key, activeSpaceId, activeOwnerId, close]);

  useEffect(() => {
    if (!open) return;
    panel.current?.querySelector<HTMLElement>('button, a[href]')?.focus();
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target || panel.current?.contains(target) || button.current?.contains(target)) return;
      if (target.closest(LAYERS)) return;
      close(false);
    };
    document.addEventListener('pointerdown', onPointer);
    return () => document.removeEventListener('pointerdown', onPointer);
  }, [open, close]);

  return (
    <div className="narrow-nav">
      <IconButton
        ref={button}
        className="narrow-nav-toggle"
        label={t('Espacios y listas')}
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => (open ? close(true) : setOpen(true))}
      >
        {open ? <X size={ICONO.barra} aria-hidden="true" /> : <List size={ICONO.barra} aria-hidden="true" />}
      </IconButton>
      {open && (
        <div
          ref={panel}
          id={id}
          className="narrow-nav-panel"
          role="region"
          aria-label={t('Espacios y listas')}
          onKeyDown={(event) => {
            // Escape inside a menu or a name being edited belongs to that control.
            if (event.key !== 'Escape' || event.defaultPrevented) return;
            if (!panel.current?.contains(event.target as Node)) return;
            if ((event.target as Element).closest('input, textarea')) return;
            event.preventDefault();
            close(true);
          }}
        >
          <AllSpacesGroup collapsed={false} />
          <SpacesGroup collapsed={false} />
          <RunningCard collapsed={false} />
        </div>
      )}
    </div>
  );
}
