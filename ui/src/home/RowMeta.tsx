// The parts of a row shared by list, table and kanban: the meta line (status, tags, badges)
// and the actions menu.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check, DotsThree, Flag } from '@phosphor-icons/react';
import { type ReactNode } from 'react';
import { IconButton } from '../components/IconButton';
import { useArmed } from '../components/useArmed';
import { useOwnedState } from '../components/useOwnedState';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { statusName } from '../activities/controls/rules';
import { KANBAN_KEYS } from './viewModel';
import type { Task } from '../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD, PRIORIDADES_DESC } from '../work/activities/priorities';
import { etiquetaDeRepeticion } from '../work/planning/repeatLabel';
import { CompletedBadge, DueBadge, PriorityBadge, SubtaskBadge } from '../activities/controls/Badges';
import { StatusSelector } from '../activities/controls/StatusSelector';
import { useSpaceActions, useSpaceStructure } from '../activities/spaceData';
import { TagChipsSlot } from './TagChipsSlot';

/** Priority, subtasks and due date; with `completion`, "Completada" and its time on a done activity. */
export function Badges({
  task,
  subtasks,
  now,
  completion = false,
}: {
  task: Task;
  subtasks: readonly Task[];
  now: number;
  completion?: boolean;
}) {
  return (
    <>
      <PriorityBadge priority={task.priority} />
      {subtasks.length > 0 && <SubtaskBadge done={subtasks.filter((s) => s.done).length} total={subtasks.length} />}
      <DueBadge dueAt={task.dueAt} done={task.done} repeatLabel={etiquetaDeRepeticion(task.repeat)} now={now} />
      {completion && task.done && <CompletedBadge finishedAt={task.finishedAt} />}
    </>
  );
}

export function RowMeta({ task, subtasks, now }: { task: Task; subtasks: readonly Task[]; now: number }) {
  const { setTaskStatus } = useSpaceActions();
  const { statuses } = useSpaceStructure();
  return (
    <div className="row-meta">
      <StatusSelector
        owner={task.id}
        statuses={statuses}
        statusId={task.statusId}
        onChange={(id) => void setTaskStatus(task.id, id)}
      />
      <TagList task={task} />
      <span className="meta-separator" aria-hidden="true" />
      <Badges task={task} subtasks={subtasks} now={now} completion />
    </div>
  );
}

export function TagList({ task, max = 2 }: { task: Task; max?: number }) {
  const { updateTaskTags } = useSpaceActions();
  const { tags } = useSpaceStructure();
  return <TagChipsSlot task={task} max={max} tags={tags} onChange={(ids) => void updateTaskTags(task.id, ids)} />;
}

function Choice({ chosen, onSelect, children }: { chosen: boolean; onSelect: () => void; children: ReactNode }) {
  return (
    <DropdownMenu.Item className="menu-item" onSelect={onSelect}>
      <span className="menu-check">{chosen && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}</span>
      {children}
    </DropdownMenu.Item>
  );
}

export function RowMenu({
  task,
  onEdit,
  onOpen,
  onTimer,
  withStatus = false,
  describedBy,
}: {
  task: Task;
  onEdit: () => void;
  onOpen: (id: string) => void;
  onTimer?: () => void;
  /** A kanban card: its status (its column) is chosen here too, with the keys that move it named. */
  withStatus?: boolean;
  /** The element naming the activity, so that the rows' many "Acciones" can be told apart. */
  describedBy?: string;
}) {
  const data = useSpaceActions();
  const { blocks, statuses } = useSpaceStructure();
  const [open, setOpen] = useOwnedState(task.id, false);
  const menu = useArmed('press', () => setOpen(true));
  const running = task.runningSince !== null;
  const paused = !running && task.startedAt !== null && !task.done;
  const button = (
    <IconButton className="row-menu-button" label={t('Acciones')} aria-describedby={describedBy} {...menu.triggerProps}>
      <DotsThree size={ICONO.fila} weight="bold" aria-hidden="true" />
    </IconButton>
  );
  // Every row has this menu; it mounts the first time it is opened.
  if (!menu.armed) return button;
  return (
    <DropdownMenu.Root modal={false} open={open} onOpenChange={setOpen}>
      <DropdownMenu.Trigger asChild>{button}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
          <DropdownMenu.Item className="menu-item" onSelect={() => onOpen(task.id)}>
            {t('Detalles')}
          </DropdownMenu.Item>
          <DropdownMenu.Item className="menu-item" onSelect={onEdit}>
            {t('Editar')}
          </DropdownMenu.Item>
          {!task.done && onTimer && (
            <DropdownMenu.Item className="menu-item" onSelect={onTimer}>
              {t(task.timerMs > 0 ? 'Cambiar temporizador' : 'Temporizador')}
            </DropdownMenu.Item>
          )}
          {withStatus && (
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className="menu-item">{t('Estado')}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className="menu" sideOffset={4} aria-label={t('Estado de la actividad')}>
                  {statuses.map((s) => (
                    <Choice
                      key={s.id}
                      chosen={task.statusId === s.id}
                      onSelect={() => void data.setTaskStatus(task.id, s.id)}
                    >
                      <span className="dot" style={{ background: s.color }} aria-hidden="true" />
                      {statusName(s)}
                    </Choice>
                  ))}
                  <DropdownMenu.Separator className="menu-separator" />
                  <DropdownMenu.Label className="menu-label">{t(KANBAN_KEYS)}</DropdownMenu.Label>
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
          )}
          {blocks.length > 0 && (
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className="menu-item">{t('Bloque')}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className="menu" sideOffset={4} aria-label={t('Bloque de la actividad')}>
                  <Choice chosen={!task.blockId} onSelect={() => void data.setTaskBlock(task.id, null)}>
                    {t('Sin bloque')}
                  </Choice>
                  {blocks.map((b) => (
                    <Choice
                      key={b.id}
                      chosen={task.blockId === b.id}
                      onSelect={() => void data.setTaskBlock(task.id, b.id)}
                    >
                      <span className="dot" style={{ background: b.color }} aria-hidden="true" />
                      {b.name}
                    </Choice>
                  ))}
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
          )}
          <DropdownMenu.Sub>
            <DropdownMenu.SubTrigger className="menu-item">{t('Prioridad')}</DropdownMenu.SubTrigger>
            <DropdownMenu.Portal>
              <DropdownMenu.SubContent className="menu" sideOffset={4} aria-label={t('Prioridad de la actividad')}>
                <Choice
                  chosen={!task.priority}
                  onSelect={() => void data.updateTaskDetails(task.id, { priority: null })}
                >
                  {t('Sin prioridad')}
                </Choice>
                {[...PRIORIDADES_DESC].reverse().map((p) => (
                  <Choice
                    key={p}
                    chosen={task.priority === p}
                    onSelect={() => void data.updateTaskDetails(task.id, { priority: p })}
                  >
                    <Flag size={ICONO.fila} weight="fill" color={COLOR_PRIORIDAD[p]} aria-hidden="true" />
                    {t(ETIQUETA_PRIORIDAD[p])}
                  </Choice>
                ))}
              </DropdownMenu.SubContent>
            </DropdownMenu.Portal>
          </DropdownMenu.Sub>
          {(running || paused) && (
            <DropdownMenu.Item className="menu-item" onSelect={() => void data.restartTask(task.id)}>
              {t('Reiniciar')}
            </DropdownMenu.Item>
          )}
          <DropdownMenu.Item className="menu-item" onSelect={() => void data.toggleTaskPinned(task.id)}>
            {t(task.pinned ? 'Quitar de fijadas' : 'Fijar arriba')}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="menu-separator" />
          <DropdownMenu.Item className="menu-item is-danger" onSelect={() => void data.removeTask(task.id)}>
            {t('Eliminar')}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
