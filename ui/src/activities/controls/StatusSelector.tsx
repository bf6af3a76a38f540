// The status of an activity and the list to change it: "Sin estado" and the space's
// statuses, each with its colour dot, a flag when it is final and a check on the current one.
// The list opens under the trigger, or above when little room is left below, and closes on
// a press outside, any scroll or a resize; focus comes back to the trigger.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { CaretDown, Check, FlagCheckered } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useArmed } from '../../components/useArmed';
import { useOwnedState } from '../../components/useOwnedState';
import { ICONO } from '../../components/iconSizes';
import { t } from '../../i18n/translate';
import type { Status } from '../../work/spaces/api';
import { popupSide, statusName } from './rules';

/** Room the list needs below its trigger before it opens above instead. */
const ROOM_BELOW = 280;
const NONE = '';

export interface StatusSelectorProps {
  statuses: readonly Status[];
  statusId: string | null;
  /** The chosen status, or null for "Sin estado". */
  onChange: (statusId: string | null) => void;
  disabled?: boolean;
  /** The record the selector edits: its list closes when the selector is reused for another. */
  owner?: string;
}

const dot = (color: string | null) => ({ '--status-color': color ?? 'var(--text-tertiary)' }) as CSSProperties;

export function StatusSelector({ statuses, statusId, onChange, disabled, owner = '' }: StatusSelectorProps) {
  const [open, setOpen] = useOwnedState(owner, false);
  const [side, setSide] = useState<'top' | 'bottom'>('bottom');
  const trigger = useRef<HTMLButtonElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const current = statuses.find((s) => s.id === statusId) ?? null;
  const name = current ? statusName(current) : t('Sin estado');

  useEffect(() => {
    if (!open) return;
    // The current option takes the focus once the list has its own, whichever way it opened.
    const frame = requestAnimationFrame(() => {
      const list = content.current;
      const option =
        list?.querySelector<HTMLElement>('[role="menuitemradio"][aria-checked="true"]') ??
        list?.querySelector<HTMLElement>('[role="menuitemradio"]');
      option?.focus({ preventScroll: true });
    });
    const close = (event: Event) => {
      // Scrolling the list itself (a long one) keeps it open.
      if (event.target instanceof Node && content.current?.contains(event.target)) return;
      setOpen(false);
    };
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
    };
  }, [open, setOpen]);

  const openChange = (next: boolean) => {
    if (next && trigger.current) {
      setSide(popupSide(trigger.current.getBoundingClientRect(), window.innerHeight, ROOM_BELOW));
    }
    setOpen(next);
  };
  const { armed, triggerProps } = useArmed('press', () => openChange(true));
  const button = (
    <button
      ref={trigger}
      type="button"
      className={`status-trigger ${current ? '' : 'is-empty'}`}
      style={dot(current?.color ?? null)}
      aria-label={t('Estado: {estado}. Cambiar', { estado: name })}
      disabled={disabled}
      {...triggerProps}
    >
      <span className="status-trigger-dot" aria-hidden="true" />
      <span className="status-trigger-name">{name}</span>
      <CaretDown size={ICONO.chico} weight="bold" aria-hidden="true" />
    </button>
  );
  // Every row has a selector; its list mounts the first time it is opened.
  if (!armed) return button;
  return (
    <DropdownMenu.Root open={open} onOpenChange={openChange} modal={false}>
      <DropdownMenu.Trigger asChild disabled={disabled}>
        {button}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          ref={content}
          className="menu status-menu"
          side={side}
          align="start"
          sideOffset={4}
          collisionPadding={8}
        >
          <DropdownMenu.RadioGroup value={statusId ?? NONE} onValueChange={(value) => onChange(value || null)}>
            <DropdownMenu.RadioItem className="menu-item status-option" value={NONE} style={dot(null)}>
              <span className="status-option-dot is-none" aria-hidden="true" />
              <span className="status-option-name">{t('Sin estado')}</span>
              <DropdownMenu.ItemIndicator className="status-option-check">
                <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
              </DropdownMenu.ItemIndicator>
            </DropdownMenu.RadioItem>
            {statuses.map((status) => (
              <DropdownMenu.RadioItem
                key={status.id}
                className="menu-item status-option"
                value={status.id}
                style={dot(status.color)}
                textValue={statusName(status)}
              >
                <span className="status-option-dot" aria-hidden="true" />
                <span className="status-option-name">{statusName(status)}</span>
                {status.isFinal && (
                  <FlagCheckered className="status-option-final" size={ICONO.fila} aria-hidden="true" />
                )}
                <DropdownMenu.ItemIndicator className="status-option-check">
                  <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
                </DropdownMenu.ItemIndicator>
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
