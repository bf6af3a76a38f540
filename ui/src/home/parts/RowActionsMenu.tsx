// The actions menu of a row, card or table line. Items that open something else (the
// detail, the inline edit, a picker) keep the focus from going back to the menu button.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import {
  ArrowCounterClockwise,
  ArrowSquareOut,
  DotsThree,
  Flag,
  PencilSimple,
  PushPin,
  PushPinSlash,
  SquaresFour,
  Timer,
  Trash,
} from '@phosphor-icons/react';
import { useRef } from 'react';
import { IconButton } from '../../components/IconButton';
import { ICONO } from '../../components/iconSizes';
import { t } from '../../i18n/translate';
import type { Task } from '../../work/activities/api';
import { rowActions } from './rules';

export interface RowActionsMenuProps {
  task: Pick<Task, 'done' | 'startedAt' | 'runningSince' | 'timerMs' | 'pinned'>;
  hasBlocks: boolean;
  onDetails: () => void;
  onEdit: () => void;
  onTimer: () => void;
  onBlock: () => void;
  onPriority: () => void;
  onRestart: () => void;
  onTogglePin: () => void;
  onDelete: () => void;
}

export function RowActionsMenu({
  task,
  hasBlocks,
  onDetails,
  onEdit,
  onTimer,
  onBlock,
  onPriority,
  onRestart,
  onTogglePin,
  onDelete,
}: RowActionsMenuProps) {
  const keepFocus = useRef(false);
  const opening = (act: () => void) => () => {
    keepFocus.current = true;
    act();
  };
  const items = {
    details: { label: t('Detalles'), Glyph: ArrowSquareOut, act: opening(onDetails) },
    edit: { label: t('Editar'), Glyph: PencilSimple, act: opening(onEdit) },
    timer: {
      label: task.timerMs > 0 ? t('Cambiar temporizador') : t('Temporizador'),
      Glyph: Timer,
      act: opening(onTimer),
    },
    block: { label: t('Bloque'), Glyph: SquaresFour, act: opening(onBlock) },
    priority: { label: t('Prioridad'), Glyph: Flag, act: opening(onPriority) },
    restart: { label: t('Reiniciar'), Glyph: ArrowCounterClockwise, act: onRestart },
    pin: {
      label: task.pinned ? t('Quitar de fijadas') : t('Fijar arriba'),
      Glyph: task.pinned ? PushPinSlash : PushPin,
      act: onTogglePin,
    },
  } as const;

  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <IconButton className="row-actions" label={t('Acciones')} onClick={(event) => event.stopPropagation()}>
          <DotsThree size={ICONO.fila} weight="bold" aria-hidden="true" />
        </IconButton>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          className="menu"
          align="end"
          sideOffset={4}
          collisionPadding={8}
          onCloseAutoFocus={(event) => {
            if (keepFocus.current) event.preventDefault();
            keepFocus.current = false;
          }}
        >
          {rowActions(task, hasBlocks).map((key) => {
            if (key === 'delete') {
              return [
                <DropdownMenu.Separator key="separator" className="menu-separator" />,
                <DropdownMenu.Item key={key} className="menu-item is-danger" onSelect={onDelete}>
                  <Trash size={ICONO.fila} aria-hidden="true" />
                  {t('Eliminar')}
                </DropdownMenu.Item>,
              ];
            }
            const { label, Glyph, act } = items[key];
            return (
              <DropdownMenu.Item key={key} className="menu-item" onSelect={act}>
                <Glyph size={ICONO.fila} aria-hidden="true" />
                {label}
              </DropdownMenu.Item>
            );
          })}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
