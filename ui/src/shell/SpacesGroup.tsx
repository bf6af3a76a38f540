// The "Espacios" group: one row per space with its mark, name, shared mark and pending
// count, and the actions on spaces (create, rename, icon and colour, move, delete).

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import * as Popover from '@radix-ui/react-popover';
import { DotsThree, Plus, UsersThree } from '@phosphor-icons/react';
import { useEffect, useId, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { DeleteSpaceDialog, SpaceMenuItems } from '../components/SpaceMenu';
import { focusLost, refocusIfLost } from '../lib/focus';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { SpaceMark } from '../components/SpaceMark';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import { esPrioridad } from '../work/activities/priorities';
import type { Space } from '../work/spaces/api';
import { SpaceAppearance } from '../components/SpaceAppearance';
import { InlineName } from '../components/InlineName';
import { spaceKey } from '../activities/spaceKey';
import { useSpaces } from '../activities/SpacesProvider';
import { useSync } from '../account/SyncProvider';
import { InvitationsInbox } from '../sharing/InvitationsInbox';
import { useSharingDialog } from '../sharing/SharingDialogProvider';

function SpaceRow({
  space,
  index,
  active,
  crossed,
  ownCount,
}: {
  space: Space;
  index: number;
  active: boolean;
  crossed: boolean;
  ownCount: number;
}) {
  const spaces = useSpaces();
  const navigate = useNavigate();
  const { isSignedIn } = useSync();
  const openSharing = useSharingDialog();
  const menuButton = useRef<HTMLButtonElement>(null);
  const [renaming, setRenaming] = useState(false);
  const [styling, setStyling] = useState(false);
  const [deleting, setDeleting] = useState<number | null>(null);
  // A menu item that opens something else keeps the focus from going back to the menu button.
  const keepFocus = useRef(false);
  const shared = space.ownerId !== '';
  const pending = spaces.pendingCounts[spaceKey(space.ownerId, space.id)] ?? 0;
  const canDelete = !shared && spaces.spaces.length > 1;

  if (renaming) {
    return (
      <li className="space-row is-editing">
        <SpaceMark space={space} />
        <InlineName
          initial={space.name}
          label={t('Nuevo nombre del espacio')}
          onDone={(value) => {
            setRenaming(false);
            const name = value?.trim();
            if (name && name !== space.name) void spaces.renameSpace(space.ownerId, space.id, name);
          }}
        />
      </li>
    );
  }

  const askDelete = async () => {
    setDeleting(await spaces.countTasks(space.ownerId, space.id));
  };

  return (
    <li
      className={`space-row ${active && !crossed ? 'is-active' : ''}`}
      data-space-key={spaceKey(space.ownerId, space.id)}
    >
      <Popover.Root open={styling} onOpenChange={setStyling}>
        <Popover.Anchor asChild>
          <button
            type="button"
            className="space-main"
            aria-current={active && !crossed ? 'true' : undefined}
            onClick={() => {
              spaces.selectSpace(space.ownerId, space.id);
              navigate('/');
            }}
          >
            <SpaceMark space={space} />
            <span className="space-name">{space.name}</span>
            {shared && (
              <Tooltip text={t('Alguien comparte este espacio contigo')}>
                <span className="shared-mark" role="img" aria-label={t('Espacio compartido')}>
                  <UsersThree size={ICONO.chico} weight="bold" />
                </span>
              </Tooltip>
            )}
            {pending > 0 && (
              <Tooltip text={t('{n} pendientes', { n: pending })}>
                <span className="nav-count tabular">{pending}</span>
              </Tooltip>
            )}
          </button>
        </Popover.Anchor>
        <Popover.Portal>
          <Popover.Content className="popover" side="right" align="start" sideOffset={8} collisionPadding={8}>
            <SpaceAppearance
              space={space}
              onColor={(color) => void spaces.setSpaceColor(space.ownerId, space.id, color)}
              onIcon={(icon) => void spaces.setSpaceIcon(space.ownerId, space.id, icon)}
            />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {(!shared || isSignedIn) && (
        <DropdownMenu.Root modal={false}>
          <DropdownMenu.Trigger asChild>
            <IconButton
              ref={menuButton}
              className="row-menu"
              label={'Opciones de ' + space.name}
              tooltip={t('Opciones')}
            >
              <DotsThree size={ICONO.fila} weight="bold" aria-hidden="true" />
            </IconButton>
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content
              className="menu"
              align="start"
              sideOffset={4}
              collisionPadding={8}
              onCloseAutoFocus={(event) => {
                if (keepFocus.current) event.preventDefault();
                keepFocus.current = false;
              }}
            >
              {shared ? (
                // Its owner sets its name, look and order: only who is in it can be seen here.
                <DropdownMenu.Item
                  className="menu-item"
                  onSelect={() => {
                    keepFocus.current = true;
                    openSharing(space, menuButton.current);
                  }}
                >
                  <UsersThree size={ICONO.fila} aria-hidden="true" />
                  {t('Ver quién colabora')}
                </DropdownMenu.Item>
              ) : (
                <SpaceMenuItems
                  onStyle={() => {
                    keepFocus.current = true;
                    setStyling(true);
                  }}
                  onRename={() => {
                    keepFocus.current = true;
                    setRenaming(true);
                  }}
                  onMoveUp={index > 0 ? () => void spaces.moveSpace(space.id, 'up') : undefined}
                  onMoveDown={index < ownCount - 1 ? () => void spaces.moveSpace(space.id, 'down') : undefined}
                  onShare={
                    isSignedIn
                      ? () => {
                          keepFocus.current = true;
                          openSharing(space, menuButton.current);
                        }
                      : undefined
                  }
                  onDelete={canDelete ? () => void askDelete() : undefined}
                />
              )}
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      )}
      <DeleteSpaceDialog
        name={space.name}
        activities={deleting}
        onClose={() => setDeleting(null)}
        onConfirm={() => spaces.removeSpace(space.ownerId, space.id)}
      />
    </li>
  );
}

export function SpacesGroup({ collapsed }: { collapsed: boolean }) {
  const spaces = useSpaces();
  const navigate = useNavigate();
  const { pathname, search } = useLocation();
  const [creating, setCreating] = useState(false);
  const titleId = useId();
  const list = useRef<HTMLUListElement>(null);
  const createButton = useRef<HTMLButtonElement>(null);
  // The space just created takes the focus once its row is drawn, so the keyboard goes on
  // from it instead of from the page.
  const [focusKey, setFocusKey] = useState<string | null>(null);
  useEffect(() => {
    if (focusKey === null) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-space-key="${CSS.escape(focusKey)}"] .space-main`);
    if (!row) return;
    setFocusKey(null);
    if (focusLost()) row.focus();
  }, [focusKey, spaces.spaces]);
  const query = new URLSearchParams(search);
  const crossed = pathname === '/' && (query.get('pending') === '1' || esPrioridad(query.get('priority')));
  const ownCount = spaces.spaces.filter((s) => s.ownerId === '').length;

  if (collapsed) {
    return (
      <div className="nav-group" role="group" aria-label={t('Espacios')}>
        <hr className="nav-separator" />
        <ul className="space-list">
          {spaces.spaces.map((space) => {
            const active = space.id === spaces.activeSpaceId && space.ownerId === spaces.activeOwnerId && !crossed;
            return (
              <li key={spaceKey(space.ownerId, space.id)} className={`space-row ${active ? 'is-active' : ''}`}>
                <Tooltip text={space.name} side="right">
                  <button
                    type="button"
                    className="space-main"
                    aria-label={space.name}
                    aria-current={active ? 'true' : undefined}
                    onClick={() => {
                      spaces.selectSpace(space.ownerId, space.id);
                      navigate('/');
                    }}
                  >
                    <SpaceMark space={space} />
                  </button>
                </Tooltip>
              </li>
            );
          })}
        </ul>
      </div>
    );
  }

  return (
    <div className={`nav-group ${crossed ? 'is-crossed' : ''}`} role="group" aria-labelledby={titleId}>
      <div className="group-header is-static">
        <span className="group-title" id={titleId}>
          {t('Espacios')}
        </span>
        <IconButton
          ref={createButton}
          className="group-action"
          label={t('Crear espacio')}
          onClick={() => setCreating(true)}
        >
          <Plus size={ICONO.chico} weight="bold" aria-hidden="true" />
        </IconButton>
      </div>
      <InvitationsInbox />
      <ul className="space-list" ref={list}>
        {spaces.spaces.map((space, index) => (
          <SpaceRow
            key={spaceKey(space.ownerId, space.id)}
            space={space}
            index={index}
            ownCount={ownCount}
            crossed={crossed}
            active={space.id === spaces.activeSpaceId && space.ownerId === spaces.activeOwnerId}
          />
        ))}
        {creating && (
          <li className="space-row is-editing">
            <InlineName
              initial=""
              placeholder={t('Nombre del espacio')}
              label={t('Nombre del espacio nuevo')}
              onDone={(value) => {
                setCreating(false);
                if (!value?.trim()) {
                  refocusIfLost(() => createButton.current);
                  return;
                }
                void spaces.createSpace(value).then((space) => {
                  if (!space) {
                    refocusIfLost(() => createButton.current);
                    return;
                  }
                  setFocusKey(spaceKey(space.ownerId, space.id));
                  navigate('/');
                });
              }}
            />
          </li>
        )}
      </ul>
    </div>
  );
}
