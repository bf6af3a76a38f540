// The pickers rows and the activity detail open: the activity's tags (toggles that leave the
// picker open), its block and its priority (a choice applies at once and closes it), the
// countdown, the due date, the reminders and the repeat rule. Each hangs from the element the
// caller passes as children: pressing it opens the picker, or, with `anchorOnly`, it only
// places the picker, which the caller opens through `open`. Arrow keys move between choices,
// Home and End jump to the ends, typing a letter jumps to the next choice starting with it;
// Escape, a press outside and a window resize close.

import * as Popover from '@radix-ui/react-popover';
import { Flag } from '@phosphor-icons/react';
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactElement,
  type ReactNode,
  type Ref,
} from 'react';
import { ICONO } from '../../components/iconSizes';
import { t } from '../../i18n/translate';
import type { Priority } from '../../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../../work/activities/priorities';
import type { Reminder, ReminderChannel, ReminderUnit } from '../../work/planning/api';
import type { Block, Tag } from '../../work/spaces/api';
import { Choice, CHOICE, moveBetweenChoices } from './Choice';
import { CountdownEditor } from './CountdownEditor';
import { DueDateEditor } from './DueDateEditor';
import type { EmailCapability } from '../../account/emailCapability';
import { ReminderEditor } from './ReminderEditor';
import { RepeatEditor } from './RepeatEditor';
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

/**
 * A picker's width, by what it holds: 260 px for lists of choices, 280 px for the repeat
 * rule, 292 px for the calendar and the countdown, 300 px for reminders.
 */
export type PickerWidth = 'list' | 'repeat' | 'calendar' | 'reminders';

function PickerShell({
  children,
  open: openProp,
  onOpenChange,
  anchorOnly,
  title,
  width = 'list',
  content,
}: PickerAnchorProps & { title: string; width?: PickerWidth; content: (close: () => void) => ReactNode }) {
  const [ownOpen, setOwnOpen] = useState(false);
  const [side, setSide] = useState<'top' | 'bottom'>('bottom');
  const anchor = useRef<HTMLElement>(null);
  const open = openProp ?? ownOpen;
  const setOpen = useCallback(
    (next: boolean) => {
      setOwnOpen(next);
      onOpenChange?.(next);
    },
    [onOpenChange],
  );
  // Placed for the window it opened in: a resize closes it rather than leave it adrift.
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    window.addEventListener('resize', close);
    return () => window.removeEventListener('resize', close);
  }, [open, setOpen]);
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
          className={`popover picker is-${width}`}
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
      width="calendar"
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

export interface DueDatePickerProps extends PickerAnchorProps {
  dueAt: number | null;
  now: number;
  /** Every change, saved at once; null removes the due date. */
  onChange: (dueAt: number | null) => void;
}

/** The due-date picker ("Fecha límite"); removing the date closes it. */
export function DueDatePicker({ dueAt, now, onChange, ...anchor }: DueDatePickerProps) {
  return (
    <PickerShell
      {...anchor}
      width="calendar"
      title={t('Fecha límite')}
      content={(close) => <DueDateEditor dueAt={dueAt} now={now} onChange={onChange} onRemoved={close} />}
    />
  );
}

export interface ReminderPickerProps extends PickerAnchorProps {
  dueAt: number | null;
  reminders: readonly Reminder[];
  capability: EmailCapability;
  onAdd: (amount: number, unit: ReminderUnit, channel: ReminderChannel) => void;
  onRemove: (reminder: Reminder) => void;
}

/** The reminders ("Recordatorios"); without a due date, why there are none yet. */
export function ReminderPicker({ dueAt, reminders, capability, onAdd, onRemove, ...anchor }: ReminderPickerProps) {
  return (
    <PickerShell
      {...anchor}
      width="reminders"
      title={t('Recordatorios')}
      content={() =>
        dueAt === null ? (
          <p className="picker-empty">
            {t(
              'Los recordatorios se cuelgan de la fecha límite. Define una primero y podrás avisarte antes de que llegue.',
            )}
          </p>
        ) : (
          <ReminderEditor
            dueAt={dueAt}
            reminders={reminders}
            capability={capability}
            onAdd={onAdd}
            onRemove={onRemove}
          />
        )
      }
    />
  );
}

export interface RepeatPickerProps extends PickerAnchorProps {
  rule: string | null;
  dueAt: number | null;
  /** The chosen rule text, or null for "No se repite". */
  onChoose: (rule: string | null) => void;
}

/** The repeat rule ("Repetir"), closed by a choice; without a due date, why there is none yet. */
export function RepeatPicker({ rule, dueAt, onChoose, ...anchor }: RepeatPickerProps) {
  return (
    <PickerShell
      {...anchor}
      width="repeat"
      title={t('Repetir')}
      content={(close) =>
        dueAt === null ? (
          <p className="picker-empty">
            {t('La repetición cuenta desde la fecha límite. Define una primero y podrás elegir cada cuánto vuelve.')}
          </p>
        ) : (
          <RepeatEditor
            rule={rule}
            dueAt={dueAt}
            onChoose={(next) => {
              onChoose(next);
              close();
            }}
          />
        )
      }
    />
  );
}
