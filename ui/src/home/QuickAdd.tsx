// The quick-add bar: one field for the text and an option row (block, tags, priority, date,
// reminder and, in kanban, status). N focuses it from anywhere on the screen.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { CalendarBlank, Check, Flag, Plus, SquaresFour, Tag as TagIcon, Bell, Circle, X } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ICONO } from '../components/iconSizes';
import { formatShortDate } from '../activities/dates';
import { clave, t } from '../i18n/translate';
import type { Priority } from '../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD, PRIORIDADES_DESC } from '../work/activities/priorities';
import type { ReminderPreset } from '../work/planning/api';
import { etiquetaDeAviso } from '../work/planning/arming';
import { statusName } from '../activities/controls/rules';
import { useSpaceData } from '../activities/spaceData';
import { proximoLunes, type Filtros, type Vista } from './viewModel';
import { LIMITS } from '../work/limits';

const RECORDATORIOS: readonly ReminderPreset[] = [
  { amount: 0, unit: 'minute' },
  { amount: 15, unit: 'minute' },
  { amount: 1, unit: 'hour' },
  { amount: 1, unit: 'day' },
];

type Fecha = 'hoy' | 'manana' | 'semana';
const FECHAS: readonly { id: Fecha; label: string }[] = [
  { id: 'hoy', label: clave('Hoy') },
  { id: 'manana', label: clave('Mañana') },
  { id: 'semana', label: clave('Próxima semana') },
];

function diaDe(fecha: Fecha, now = new Date()): Date {
  if (fecha === 'semana') return proximoLunes(now);
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + (fecha === 'manana' ? 1 : 0));
}

interface Opciones {
  /** A block chosen here, none (null), or, while undefined, the one the block filter gives. */
  blockId: string | null | undefined;
  tagIds: string[];
  priority: Priority | null;
  fecha: Fecha | null;
  reminder: ReminderPreset | null;
  statusId: string | null;
}

/** Whether the key press should focus the field: N with no modifier, outside any field or dialog. */
export function esTeclaN(event: KeyboardEvent): boolean {
  if (event.key !== 'n' && event.key !== 'N') return false;
  if (event.metaKey || event.ctrlKey || event.altKey) return false;
  const target = event.target as HTMLElement | null;
  if (target?.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')) return false;
  return document.querySelector('[role="dialog"], [role="alertdialog"]') === null;
}

function Opcion({
  icon,
  label,
  value,
  children,
}: {
  icon: ReactNode;
  label: string;
  value: string | null;
  children: ReactNode;
}) {
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className={`option-button ${value ? 'is-set' : ''}`}
          aria-label={value ? `${label}: ${value}` : label}
        >
          {icon}
          <span className="option-label">{value ?? label}</span>
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="menu" align="start" sideOffset={4} collisionPadding={8}>
          {children}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function Item({ chosen, onSelect, children }: { chosen: boolean; onSelect: () => void; children: ReactNode }) {
  return (
    <DropdownMenu.Item className="menu-item" onSelect={onSelect}>
      <span className="menu-check">{chosen && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}</span>
      {children}
    </DropdownMenu.Item>
  );
}

export function QuickAdd({ vista, filtros }: { vista: Vista; filtros: Filtros }) {
  const data = useSpaceData();
  const input = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const realBlocks = filtros.blocks.include.filter((id) => data.blocks.some((b) => b.id === id));
  const defaultBlock = realBlocks.length === 1 && filtros.blocks.include.length === 1 ? realBlocks[0] : null;
  const defaults = (): Opciones => ({
    blockId: undefined,
    tagIds: [],
    priority: null,
    fecha: null,
    reminder: null,
    statusId: null,
  });
  const [text, setText] = useState('');
  const [options, setOptions] = useState<Opciones>(defaults);
  const [focused, setFocused] = useState(false);
  const [created, setCreated] = useState<string | null>(null);
  const set = (change: Partial<Opciones>) => setOptions((o) => ({ ...o, ...change }));
  // What a creation would use now: the block follows the filter until one is chosen here, a
  // block removed meanwhile counts as none, and the status is an option of the kanban only.
  const chosenBlock = options.blockId === undefined ? defaultBlock : options.blockId;
  const blockId = data.blocks.some((b) => b.id === chosenBlock) ? chosenBlock : null;
  const statusId = vista === 'kanban' ? options.statusId : null;
  const changed =
    blockId !== defaultBlock ||
    options.tagIds.length > 0 ||
    options.priority !== null ||
    options.fecha !== null ||
    options.reminder !== null ||
    statusId !== null;
  const open = focused || text.length > 0 || changed;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!esTeclaN(event)) return;
      event.preventDefault();
      input.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Presses outside the bar and its pickers close it once the click is over.
  const pressing = useRef(false);
  useEffect(() => {
    const outside = (target: EventTarget | null) =>
      target instanceof Node &&
      !bar.current?.contains(target) &&
      !(target instanceof Element && target.closest('[data-radix-popper-content-wrapper]'));
    const down = (e: PointerEvent) => {
      pressing.current = outside(e.target);
    };
    const click = (e: MouseEvent) => {
      if (pressing.current && outside(e.target)) setFocused(false);
      pressing.current = false;
    };
    document.addEventListener('pointerdown', down, true);
    document.addEventListener('click', click, true);
    return () => {
      document.removeEventListener('pointerdown', down, true);
      document.removeEventListener('click', click, true);
    };
  }, []);

  // The key hints go at 760 px or less, the option labels at 520 px or less.
  const [width, setWidth] = useState<'wide' | 'narrow' | 'narrowest'>('wide');
  useEffect(() => {
    const element = bar.current;
    if (!element) return;
    const observer = new ResizeObserver(([entry]) => {
      const w = entry.contentRect.width;
      setWidth(w <= 520 ? 'narrowest' : w <= 760 ? 'narrow' : 'wide');
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!created) return;
    const timer = setTimeout(() => setCreated(null), 1800);
    return () => clearTimeout(timer);
  }, [created]);

  const create = async (keep: boolean) => {
    const value = text.trim();
    if (!value) return;
    const dueAt = options.fecha ? diaDe(options.fecha).getTime() : null;
    setText('');
    if (!keep) setOptions(defaults());
    const task = await data.addTask(value, {
      tagIds: options.tagIds,
      blockId,
      statusId,
      priority: options.priority,
      dueAt,
      reminder: dueAt !== null ? options.reminder : null,
    });
    if (task) setCreated(task.text);
    input.current?.focus();
  };

  const blockName = data.blocks.find((b) => b.id === blockId)?.name ?? null;
  const statusValue = data.statuses.find((s) => s.id === statusId);

  return (
    <div
      ref={bar}
      className={`quick-add ${open ? 'is-open' : ''} ${width === 'wide' ? '' : 'hide-keys'} ${width === 'narrowest' ? 'hide-labels' : ''}`}
      onFocus={() => setFocused(true)}
      onBlur={(event) => {
        // A press elsewhere closes the bar when its click ends (below), so nothing under the
        // pointer moves before the click lands; leaving by keyboard closes it at once.
        if (pressing.current) return;
        if (!bar.current?.contains(event.relatedTarget)) setFocused(false);
      }}
    >
      <div className="quick-add-row">
        <Plus size={ICONO.barra} className="quick-add-icon" aria-hidden="true" />
        <input
          ref={input}
          className="quick-add-input"
          placeholder={t('¿Qué vas a hacer?')}
          aria-label={t('Nueva actividad')}
          maxLength={LIMITS.maxNameLength}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void create(e.shiftKey);
            } else if (e.key === 'Escape') {
              setText('');
              setOptions(defaults());
              e.currentTarget.blur();
            }
          }}
        />
        {!open && (
          <span className="quick-add-hint" aria-hidden="true">
            {t('Pulsa')} <kbd>N</kbd>
          </span>
        )}
        {open && (
          <button
            type="button"
            className="button button-primary button-small"
            disabled={!text.trim()}
            onClick={() => void create(false)}
          >
            {t('Crear')}
          </button>
        )}
      </div>
      {open && (
        <div className="quick-add-options">
          {data.blocks.length > 0 && (
            <Opcion icon={<SquaresFour size={ICONO.fila} aria-hidden="true" />} label={t('Bloque')} value={blockName}>
              <Item chosen={blockId === null} onSelect={() => set({ blockId: null })}>
                {t('Sin bloque')}
              </Item>
              {data.blocks.map((b) => (
                <Item key={b.id} chosen={blockId === b.id} onSelect={() => set({ blockId: b.id })}>
                  <span className="dot" style={{ background: b.color }} aria-hidden="true" />
                  {b.name}
                </Item>
              ))}
            </Opcion>
          )}
          <Opcion
            icon={<TagIcon size={ICONO.fila} aria-hidden="true" />}
            label={t('Tags')}
            value={options.tagIds.length > 0 ? String(options.tagIds.length) : null}
          >
            {data.tags.length === 0 && (
              <div className="menu-empty">{t('Aún no hay tags. Créalos en “Gestionar”.')}</div>
            )}
            {data.tags.map((tag) => (
              <DropdownMenu.CheckboxItem
                key={tag.id}
                className="menu-item"
                checked={options.tagIds.includes(tag.id)}
                onSelect={(e) => e.preventDefault()}
                onCheckedChange={(on) =>
                  set({ tagIds: on ? [...options.tagIds, tag.id] : options.tagIds.filter((id) => id !== tag.id) })
                }
              >
                <span className="menu-check">
                  <DropdownMenu.ItemIndicator>
                    <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
                  </DropdownMenu.ItemIndicator>
                </span>
                <span className="dot" style={{ background: tag.color }} aria-hidden="true" />
                {tag.name}
              </DropdownMenu.CheckboxItem>
            ))}
          </Opcion>
          <Opcion
            icon={
              <Flag
                size={ICONO.fila}
                weight={options.priority ? 'fill' : 'regular'}
                color={options.priority ? COLOR_PRIORIDAD[options.priority] : undefined}
                aria-hidden="true"
              />
            }
            label={t('Prioridad')}
            value={options.priority ? t(ETIQUETA_PRIORIDAD[options.priority]) : null}
          >
            <Item chosen={options.priority === null} onSelect={() => set({ priority: null })}>
              {t('Sin prioridad')}
            </Item>
            {PRIORIDADES_DESC.map((p) => (
              <Item key={p} chosen={options.priority === p} onSelect={() => set({ priority: p })}>
                <Flag size={ICONO.fila} weight="fill" color={COLOR_PRIORIDAD[p]} aria-hidden="true" />
                {t(ETIQUETA_PRIORIDAD[p])}
              </Item>
            ))}
          </Opcion>
          <Opcion
            icon={<CalendarBlank size={ICONO.fila} aria-hidden="true" />}
            label={t('Fecha')}
            value={options.fecha ? t(FECHAS.find((f) => f.id === options.fecha)!.label) : null}
          >
            <Item chosen={options.fecha === null} onSelect={() => set({ fecha: null })}>
              {t('Sin fecha')}
            </Item>
            {FECHAS.map((f) => (
              <Item key={f.id} chosen={options.fecha === f.id} onSelect={() => set({ fecha: f.id })}>
                <span className="menu-grow">{t(f.label)}</span>
                <span className="menu-hint">{formatShortDate(diaDe(f.id))}</span>
              </Item>
            ))}
          </Opcion>
          <Opcion
            icon={<Bell size={ICONO.fila} aria-hidden="true" />}
            label={t('Recordatorio')}
            value={options.reminder ? etiquetaDeAviso(options.reminder.amount, options.reminder.unit) : null}
          >
            {options.fecha === null ? (
              <div className="menu-empty">{t('Ponle una fecha primero: el aviso se cuenta desde ella.')}</div>
            ) : (
              <>
                <Item chosen={options.reminder === null} onSelect={() => set({ reminder: null })}>
                  {t('Sin recordatorio')}
                </Item>
                {RECORDATORIOS.map((r) => (
                  <Item
                    key={`${r.amount}${r.unit}`}
                    chosen={options.reminder?.amount === r.amount && options.reminder.unit === r.unit}
                    onSelect={() => set({ reminder: r })}
                  >
                    {etiquetaDeAviso(r.amount, r.unit)}
                  </Item>
                ))}
              </>
            )}
          </Opcion>
          {vista === 'kanban' && (
            <Opcion
              icon={<Circle size={ICONO.fila} aria-hidden="true" />}
              label={t('Status')}
              value={statusValue ? statusName(statusValue) : null}
            >
              {data.statuses.map((s) => (
                <Item key={s.id} chosen={statusId === s.id} onSelect={() => set({ statusId: s.id })}>
                  <span className="dot" style={{ background: s.color }} aria-hidden="true" />
                  {statusName(s)}
                </Item>
              ))}
              <Item chosen={false} onSelect={() => set({ statusId: null })}>
                {t('Sin estado')}
              </Item>
            </Opcion>
          )}
          {options.tagIds.map((id) => {
            const tag = data.tags.find((g) => g.id === id);
            if (!tag) return null;
            return (
              <button
                key={id}
                type="button"
                className="chip"
                aria-label={t('Quitar {nombre}', { nombre: tag.name })}
                onClick={() => set({ tagIds: options.tagIds.filter((x) => x !== id) })}
              >
                <span className="dot" style={{ background: tag.color }} aria-hidden="true" />
                {tag.name}
                <X size={ICONO.chico} aria-hidden="true" />
              </button>
            );
          })}
          <span className="quick-add-keys" aria-hidden="true">
            <kbd>↵</kbd> {t('crear')} <kbd>⇧↵</kbd> {t('mantener opciones')} <kbd>esc</kbd>
          </span>
        </div>
      )}
      {created && (
        <p className="quick-add-created" role="status">
          {t('Creada «{titulo}»', { titulo: created })}
        </p>
      )}
    </div>
  );
}
