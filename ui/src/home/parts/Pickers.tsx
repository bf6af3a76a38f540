// The pickers a row opens: the activity's tags (toggles that leave the picker open), its
// block and its priority (a choice applies at once and closes it), and the countdown. Each
// hangs from the element the caller passes as children: pressing it opens the picker, or,
// with `anchorOnly`, it only places the picker, which the caller opens through `open`.
// Arrow keys move between choices, Home and End jump to the ends, typing a letter jumps to
// the next choice starting with it, Escape and a press outside close.

import * as Popover from '@radix-ui/react-popover';
import { Check, Flag } from '@phosphor-icons/react';
import {
  useCallback,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type ReactElement,
  type ReactNode,
  type Ref,
} from 'react';
import { ICONO } from '../../components/iconSizes';
import { t } from '../../i18n/translate';
import type { Priority } from '../../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../../work/activities/priorities';
import type { Block, Tag } from '../../work/spaces/api';
import { CountdownEditor } from './CountdownEditor';
import { popupSide } from './rules';

/** Room a picker needs below its anchor before it opens above instead. */
const ROOM_BELOW = 240;
/** Priorities as the pickers list them, after "Sin prioridad". */
const PRIORITIES_ASC: readonly Priority[] = ['low', 'medium', 'high', 'urgent'];

export interface PickerAnchorProps {
  /** The element the picker hangs from; it must take a ref (a DOM element or a forwarding component). */
  children: ReactElement;
  /** Controlled opening; without it the picker opens and closes by itself. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  /** The children only place the picker; pressing them does not open it. */
  anchorOnly?: boolean;
}

const colour = (value: string) => ({ '--item-color': value }) as CSSProperties;

const CHOICE = '[data-choice]';

/** Keyboard movement between the choices of a picker. */
function moveBetweenChoices(event: KeyboardEvent<HTMLElement>) {
  const choices = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(CHOICE));
  const at = choices.indexOf(document.activeElement as HTMLElement);
  let next = -1;
  if (event.key === 'ArrowDown' || event.key === 'ArrowRight') next = Math.min(choices.length - 1, at + 1);
  else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') next = Math.max(0, at - 1);
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = choices.length - 1;
  else if (event.key.length === 1 && /\S/.test(event.key) && !event.ctrlKey && !event.metaKey && !event.altKey) {
    const letter = event.key.toLocaleLowerCase();
    const order = [...choices.slice(at + 1), ...choices.slice(0, at + 1)];
    const found = order.find((c) => (c.textContent ?? '').trim().toLocaleLowerCase().startsWith(letter));
    next = found ? choices.indexOf(found) : -1;
  } else return;
  event.preventDefault();
  if (next >= 0) choices[next]?.focus();
}

function PickerShell({
  children,
  open: openProp,
  onOpenChange,
  anchorOnly,
  title,
  wide,
  content,
}: PickerAnchorProps & { title: string; wide?: boolean; content: (close: () => void) => ReactNode }) {
  const [ownOpen, setOwnOpen] = useState(false);
  const [side, setSide] = useState<'top' | 'bottom'>('bottom');
  const anchor = useRef<HTMLElement>(null);
  const open = openProp ?? ownOpen;
  const setOpen = (next: boolean) => {
    setOwnOpen(next);
    onOpenChange?.(next);
  };
  // Placed once per opening, from where the anchor is at that moment.
  const place = useCallback((node: HTMLElement | null) => {
    if (!node || !anchor.current) return;
    setSide(popupSide(anchor.current.getBoundingClientRect(), window.innerHeight, ROOM_BELOW));
  }, []);
  const Hook = anchorOnly ? Popover.Anchor : Popover.Trigger;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Hook asChild ref={anchor as Ref<HTMLButtonElement & HTMLDivElement>}>
        {children}
      </Hook>
      <Popover.Portal>
        <Popover.Content
          ref={place}
          className={`popover picker ${wide ? 'is-wide' : ''}`}
          side={side}
          align="start"
          sideOffset={4}
          collisionPadding={{ top: 8, right: 8, left: 8, bottom: 60 }}
          aria-label={title}
          onOpenAutoFocus={(event) => {
            // The chosen value (or the first choice) takes the focus.
            event.preventDefault();
            const root = event.currentTarget as HTMLElement;
            const target =
              root.querySelector<HTMLElement>(`${CHOICE}[aria-checked="true"], ${CHOICE}[aria-pressed="true"]`) ??
              root.querySelector<HTMLElement>(`${CHOICE}, input, button`);
            target?.focus({ preventScroll: true });
          }}
        >
          <div className="picker-title" aria-hidden="true">
            {title}
          </div>
          {content(() => setOpen(false))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export interface TagPickerProps extends PickerAnchorProps {
  tags: readonly Tag[];
  chosenIds: readonly string[];
  onToggle: (tagId: string) => void;
}

/** Every tag of the space as a toggle; the picker stays open while tags are toggled. */
export function TagPicker({ tags, chosenIds, onToggle, ...anchor }: TagPickerProps) {
  return (
    <PickerShell
      {...anchor}
      title={t('Tags de la actividad')}
      content={() =>
        tags.length === 0 ? (
          <p className="picker-empty">{t('Aún no hay tags. Créalos en “Gestionar”.')}</p>
        ) : (
          <div
            className="picker-pills"
            role="group"
            aria-label={t('Tags de la actividad')}
            onKeyDown={moveBetweenChoices}
          >
            {tags.map((tag) => (
              <button
                key={tag.id}
                type="button"
                className="picker-pill"
                data-choice=""
                aria-pressed={chosenIds.includes(tag.id)}
                style={colour(tag.color)}
                onClick={() => onToggle(tag.id)}
              >
                <span className="picker-dot" aria-hidden="true" />
                <span className="picker-pill-name">{tag.name}</span>
              </button>
            ))}
          </div>
        )
      }
    />
  );
}

/** One choice of a single-choice picker: a radio item of a menu. */
function Choice({ checked, onChoose, children }: { checked: boolean; onChoose: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={checked}
      className="menu-item picker-choice"
      data-choice=""
      onClick={onChoose}
    >
      {children}
      {checked && (
        <span className="picker-check">
          <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
        </span>
      )}
    </button>
  );
}

export interface BlockPickerProps extends PickerAnchorProps {
  blocks: readonly Block[];
  blockId: string | null;
  /** The chosen block, or null for "Sin bloque". */
  onChoose: (blockId: string | null) => void;
}

/** "Sin bloque" and the space's blocks, each with its dot. */
export function BlockPicker({ blocks, blockId, onChoose, ...anchor }: BlockPickerProps) {
  const current = blocks.some((b) => b.id === blockId) ? blockId : null;
  return (
    <PickerShell
      {...anchor}
      title={t('Bloque de la actividad')}
      content={(close) => {
        const choose = (id: string | null) => {
          onChoose(id);
          close();
        };
        return (
          <div role="menu" aria-label={t('Bloque de la actividad')} onKeyDown={moveBetweenChoices}>
            <Choice checked={current === null} onChoose={() => choose(null)}>
              <span className="picker-dot is-none" aria-hidden="true" />
              <span className="picker-name">{t('Sin bloque')}</span>
            </Choice>
            {blocks.map((block) => (
              <Choice key={block.id} checked={current === block.id} onChoose={() => choose(block.id)}>
                <span className="picker-dot" style={colour(block.color)} aria-hidden="true" />
                <span className="picker-name">{block.name}</span>
              </Choice>
            ))}
          </div>
        );
      }}
    />
  );
}

export interface PriorityPickerProps extends PickerAnchorProps {
  priority: Priority | null;
  onChoose: (priority: Priority | null) => void;
}

/** "Sin prioridad", then low, medium, high and urgent with their flags. */
export function PriorityPicker({ priority, onChoose, ...anchor }: PriorityPickerProps) {
  return (
    <PickerShell
      {...anchor}
      title={t('Prioridad de la actividad')}
      content={(close) => {
        const choose = (value: Priority | null) => {
          onChoose(value);
          close();
        };
        return (
          <div role="menu" aria-label={t('Prioridad de la actividad')} onKeyDown={moveBetweenChoices}>
            <Choice checked={priority === null} onChoose={() => choose(null)}>
              <Flag className="picker-flag is-none" size={ICONO.fila} aria-hidden="true" />
              <span className="picker-name">{t('Sin prioridad')}</span>
            </Choice>
            {PRIORITIES_ASC.map((p) => (
              <Choice key={p} checked={priority === p} onChoose={() => choose(p)}>
                <Flag
                  className="picker-flag"
                  style={colour(COLOR_PRIORIDAD[p])}
                  size={ICONO.fila}
                  weight="fill"
                  aria-hidden="true"
                />
                <span className="picker-name">{t(ETIQUETA_PRIORIDAD[p])}</span>
              </Choice>
            ))}
          </div>
        );
      }}
    />
  );
}

export interface CountdownPickerProps extends PickerAnchorProps {
  timerMs: number;
  onSet: (ms: number) => void;
}

/** The countdown editor in a picker ("Temporizador"), closed once a countdown is set or removed. */
export function CountdownPicker({ timerMs, onSet, ...anchor }: CountdownPickerProps) {
  return (
    <PickerShell
      {...anchor}
      wide
      title={t('Temporizador')}
      content={(close) => (
        <CountdownEditor
          timerMs={timerMs}
          onSet={(ms) => {
            onSet(ms);
            close();
          }}
        />
      )}
    />
  );
}
