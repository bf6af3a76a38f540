// The pieces of an own space's menu that the sidebar and the spaces settings share: its items
// (icon and colour, rename, optionally up and down, share while signed in, delete when the
// person owns another space) and the confirmation of its deletion. Each place keeps its own
// trigger and what the items open, so the menu reads alike wherever it is.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ArrowDown, ArrowUp, PaintBrush, PencilSimple, ShareNetwork, Trash } from '@phosphor-icons/react';
import { t, tn } from '../i18n/translate';
import { ConfirmDialog } from './Dialog';
import { ICONO } from './iconSizes';

export interface SpaceMenuActions {
  onStyle: () => void;
  onRename: () => void;
  /** Absent where the place offers its own buttons to move the space. */
  onMoveUp?: () => void;
  onMoveDown?: () => void;
  /** Absent while signed out: a space is shared only through an account. */
  onShare?: () => void;
  /** Absent when this is the person's only own space. */
  onDelete?: () => void;
}

/** The items, for a DropdownMenu.Content. */
export function SpaceMenuItems({ onStyle, onRename, onMoveUp, onMoveDown, onShare, onDelete }: SpaceMenuActions) {
  return (
    <>
      <DropdownMenu.Item className="menu-item" onSelect={onStyle}>
        <PaintBrush size={ICONO.fila} aria-hidden="true" />
        {t('Icono y color')}
      </DropdownMenu.Item>
      <DropdownMenu.Item className="menu-item" onSelect={onRename}>
        <PencilSimple size={ICONO.fila} aria-hidden="true" />
        {t('Renombrar')}
      </DropdownMenu.Item>
      {onMoveUp && (
        <DropdownMenu.Item className="menu-item" onSelect={onMoveUp}>
          <ArrowUp size={ICONO.fila} aria-hidden="true" />
          {t('Subir')}
        </DropdownMenu.Item>
      )}
      {onMoveDown && (
        <DropdownMenu.Item className="menu-item" onSelect={onMoveDown}>
          <ArrowDown size={ICONO.fila} aria-hidden="true" />
          {t('Bajar')}
        </DropdownMenu.Item>
      )}
      {onShare && (
        <DropdownMenu.Item className="menu-item" onSelect={onShare}>
          <ShareNetwork size={ICONO.fila} aria-hidden="true" />
          {t('Compartir')}
        </DropdownMenu.Item>
      )}
      {onDelete && (
        <>
          <DropdownMenu.Separator className="menu-separator" />
          <DropdownMenu.Item className="menu-item is-danger" onSelect={onDelete}>
            <Trash size={ICONO.fila} aria-hidden="true" />
            {t('Eliminar')}
          </DropdownMenu.Item>
        </>
      )}
    </>
  );
}

/**
 * The confirmation of a space's deletion, open while `activities` (how many the space holds)
 * is known; it says what goes with the space.
 */
export function DeleteSpaceDialog({
  name,
  activities,
  onClose,
  onConfirm,
}: {
  name: string;
  activities: number | null;
  onClose: () => void;
  onConfirm: () => Promise<unknown> | void;
}) {
  return (
    <ConfirmDialog
      open={activities !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t('¿Eliminar el espacio "{nombre}"?', { nombre: name })}
      confirmLabel={t('Eliminar')}
      danger
      onConfirm={onConfirm}
    >
      <p>
        {activities === 0
          ? t('No tiene actividades.')
          : tn(activities ?? 0, 'Se borrará 1 actividad y sus bloques.', 'Se borrarán {n} actividades y sus bloques.')}
      </p>
      <p>{t('Esto no se puede deshacer.')}</p>
    </ConfirmDialog>
  );
}
