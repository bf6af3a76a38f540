// The activity's properties under its title: the status, then a chip per property that is
// set (priority, due date, repeat rule, reminders, tags), each opening its picker, and the
// "add" menu listing the properties not set yet. A property chosen from the menu opens its
// picker on the menu's button. Below, who added the activity and whether it is done.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Bell, CalendarBlank, Flag, Plus, Repeat, Tag as TagGlyph } from '@phosphor-icons/react';
import { useRef, useState, type CSSProperties, type ReactElement } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { CompletedBadge } from '../activities/controls/Badges';
import {
  DueDatePicker,
  PriorityPicker,
  ReminderPicker,
  RepeatPicker,
  TagPicker,
  type PickerAnchorProps,
} from '../activities/controls/Pickers';
import { isOverdue } from '../activities/controls/rules';
import { StatusSelector } from '../activities/controls/StatusSelector';
import { useSpaceData } from '../activities/spaceData';
import { clave, t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../work/activities/priorities';
import { useEmailCapability } from '../account/emailCapability';
import { addedBy, usePeople } from '../work/profile/people';
import { useSync } from '../account/SyncProvider';
import { etiquetaDeRepeticion } from '../work/planning/repeatLabel';
import { addableProperties, dueChipLabel, remindersChipLabel, type Property } from './rules';

const colour = (value: string) => ({ '--chip-color': value }) as CSSProperties;

/** The chips' names: each tells which property its value is. */
const CHIP_NAMES: Record<Property, string> = {
  due: clave('Fecha límite'),
  reminders: clave('Recordatorios'),
  repeat: clave('Repetir'),
  priority: clave('Prioridad'),
  tags: clave('Tags'),
};

/** The add menu's items. */
const PROPERTY_NAMES: Record<Property, string> = {
  due: clave('Fecha límite'),
  reminders: clave('Recordatorio'),
  repeat: clave('Repetir'),
  priority: clave('Prioridad'),
  tags: clave('Tags'),
};

export interface DetailPropertiesProps {
  task: Task;
  now: number;
}

export function DetailProperties({ task, now }: DetailPropertiesProps) {
  const data = useSpaceData();
  const { userId } = useSync();
  // Only an activity someone else added needs the directory.
  const people = usePeople(task.createdBy !== null && task.createdBy !== userId);
  const author = addedBy(task.createdBy, userId, people);
  const capability = useEmailCapability();
  const reminders = data.remindersByTask.get(task.id) ?? [];
  const [adding, setAdding] = useState<Property | null>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const repeatLabel = etiquetaDeRepeticion(task.repeat);
  const tagIds = task.tags.map((g) => g.id);

  // Each property's picker, hung from whatever the caller passes (its chip or the add button).
  const picker = (property: Property, anchor: PickerAnchorProps): ReactElement => {
    switch (property) {
      case 'due':
        return (
          <DueDatePicker
            {...anchor}
            dueAt={task.dueAt}
            now={now}
            onChange={(dueAt) => void data.updateTaskDetails(task.id, { dueAt })}
          />
        );
      case 'reminders':
        return (
          <ReminderPicker
            {...anchor}
            dueAt={task.dueAt}
            reminders={reminders}
            capability={capability}
            onAdd={(amount, unit, channel) => void data.addTaskReminder(task.id, amount, unit, channel)}
            onRemove={(r) => void data.removeTaskReminder(task.id, r.leadAmount, r.leadUnit, r.channel)}
          />
        );
      case 'repeat':
        return (
          <RepeatPicker
            {...anchor}
            rule={task.repeat}
            dueAt={task.dueAt}
            onChoose={(rule) => {
              if (rule !== task.repeat) void data.setTaskRepetition(task.id, rule);
            }}
          />
        );
      case 'priority':
        return (
          <PriorityPicker
            {...anchor}
            priority={task.priority}
            onChoose={(priority) => void data.updateTaskDetails(task.id, { priority })}
          />
        );
      case 'tags':
        return (
          <TagPicker
            {...anchor}
            tags={data.tags}
            chosenIds={tagIds}
            onToggle={(id) =>
              void data.updateTaskTags(task.id, tagIds.includes(id) ? tagIds.filter((x) => x !== id) : [...tagIds, id])
            }
          />
        );
    }
  };

  /** A set property's chip: its glyph and value; its accessible name says which property it is. */
  const chip = (
    property: Property,
    value: string,
    content: ReactElement,
    options: { className?: string; style?: CSSProperties } = {},
  ) => {
    const name = t(CHIP_NAMES[property]);
    return picker(property, {
      children: (
        <TooltipButton
          className={`detail-chip ${options.className ?? ''}`}
          tooltip={name}
          style={options.style}
          aria-label={`${name}: ${value}`}
        >
          {content}
        </TooltipButton>
      ),
    });
  };

  const overdue = task.dueAt !== null && isOverdue(task.dueAt, task.done, now);
  const addable = addableProperties(task);

  const menu = (
    <DropdownMenu.Trigger asChild>
      <IconButton ref={addButton} className="detail-add" label={t('Añadir propiedad')}>
        <Plus size={ICONO.fila} weight="bold" aria-hidden="true" />
      </IconButton>
    </DropdownMenu.Trigger>
  );

  return (
    <div className="detail-properties">
      <div className="detail-chips">
        <StatusSelector
          statuses={data.statuses}
          statusId={task.statusId}
          onChange={(id) => void data.setTaskStatus(task.id, id)}
        />
        {task.priority &&
          chip(
            'priority',
            t(ETIQUETA_PRIORIDAD[task.priority]),
            <>
              <Flag size={ICONO.chico} weight="fill" aria-hidden="true" />
              {t(ETIQUETA_PRIORIDAD[task.priority])}
            </>,
            { className: 'is-priority', style: colour(COLOR_PRIORIDAD[task.priority]) },
          )}
        {task.dueAt !== null &&
          chip(
            'due',
            dueChipLabel(task.dueAt),
            <>
              <CalendarBlank size={ICONO.chico} weight={overdue ? 'bold' : 'regular'} aria-hidden="true" />
              <span className="tabular">{dueChipLabel(task.dueAt)}</span>
            </>,
            { className: overdue ? 'is-danger' : '' },
          )}
        {repeatLabel &&
          chip(
            'repeat',
            repeatLabel,
            <>
              <Repeat size={ICONO.chico} aria-hidden="true" />
              {repeatLabel}
            </>,
          )}
        {reminders.length > 0 &&
          chip(
            'reminders',
            remindersChipLabel(reminders),
            <>
              <Bell size={ICONO.chico} aria-hidden="true" />
              {remindersChipLabel(reminders)}
            </>,
          )}
        {task.tags.length > 0 &&
          chip(
            'tags',
            task.tags.map((tag) => tag.name).join(', '),
            <>
              {task.tags.map((tag) => (
                <span key={tag.id} className="detail-tag" style={colour(tag.color)}>
                  <span className="detail-dot" aria-hidden="true" />
                  <span className="detail-tag-name">{tag.name}</span>
                </span>
              ))}
            </>,
            { className: 'is-tags' },
          )}
        <DropdownMenu.Root modal={false}>
          {adding
            ? picker(adding, {
                anchorOnly: true,
                open: true,
                onOpenChange: (open) => {
                  if (open) return;
                  setAdding(null);
                  // The button was drawn anew without the picker around it: the focus goes back to it.
                  requestAnimationFrame(() => addButton.current?.focus());
                },
                children: menu,
              })
            : menu}
          <DropdownMenu.Portal>
            <DropdownMenu.Content
              className="menu detail-add-menu"
              align="start"
              sideOffset={4}
              collisionPadding={8}
              // The chosen property's picker takes the focus, not the button.
              onCloseAutoFocus={(event) => event.preventDefault()}
            >
              {addable.map(({ property, needsDate }) => (
                <DropdownMenu.Item key={property} className="menu-item" onSelect={() => setAdding(property)}>
                  <PropertyGlyph property={property} />
                  <span className="menu-grow">{t(PROPERTY_NAMES[property])}</span>
                  {needsDate && <span className="menu-hint">{t('necesita fecha')}</span>}
                </DropdownMenu.Item>
              ))}
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      </div>
      {(author || task.done) && (
        <div className="detail-meta">
          {author && (
            // A fixed fragment shown in Spanish in both languages, followed by the name.
            <span className="detail-author">
              Agregada por <strong>{author.name}</strong>
            </span>
          )}
          {task.done && <CompletedBadge finishedAt={task.finishedAt} />}
        </div>
      )}
    </div>
  );
}

function PropertyGlyph({ property }: { property: Property }) {
  const props = { size: ICONO.fila, 'aria-hidden': true } as const;
  switch (property) {
    case 'due':
      return <CalendarBlank {...props} />;
    case 'reminders':
      return <Bell {...props} />;
    case 'repeat':
      return <Repeat {...props} />;
    case 'priority':
      return <Flag {...props} />;
    case 'tags':
      return <TagGlyph {...props} />;
  }
}
