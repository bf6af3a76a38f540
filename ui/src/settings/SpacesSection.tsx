// The spaces section: the user's own spaces in the sidebar's order, to reorder, restyle,
// rename, delete and add without leaving the page; and, when there are any, the spaces
// others share with the user, which only their owner arranges.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import * as Popover from '@radix-ui/react-popover';
import { ArrowDown, ArrowUp, DotsThree, Plus, UsersThree } from '@phosphor-icons/react';
import { useRef, useState } from 'react';
import { useSync } from '../account/SyncProvider';
import { spaceKey } from '../activities/spaceKey';
import { useSpaces } from '../activities/SpacesProvider';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { InlineName } from '../components/InlineName';
import { SpaceAppearance } from '../components/SpaceAppearance';
import { DeleteSpaceDialog, SpaceMenuItems } from '../components/SpaceMenu';
import { SpaceMark } from '../components/SpaceMark';
import { useSharingDialog } from '../sharing/SharingDialogProvider';
import { t, tn } from '../i18n/translate';
import { usePeople } from '../work/profile/people';
import type { Space } from '../work/spaces/api';
import { Card, Row, Rows } from './parts';

function pendingText(count: number): string {
  return count === 0 ? t('Sin pendientes') : tn(count, '1 pendiente', '{n} pendientes');
}

function OwnSpaceRow({ space, index, count }: { space: Space; index: number; count: number }) {
  const spaces = useSpaces();
  const { sharedByMe, isSignedIn } = useSync();
  const openSharing = useSharingDialog();
  const [renaming, setRenaming] = useState(false);
  const [styling, setStyling] = useState(false);
  const [deleting, setDeleting] = useState<number | null>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const upButton = useRef<HTMLButtonElement>(null);
  const downButton = useRef<HTMLButtonElement>(null);
  // A menu item that opens something else keeps the focus from going back to the menu button.
  const keepFocus = useRef(false);
  const pending = spaces.pendingCounts[spaceKey(space.ownerId, space.id)] ?? 0;
  const detail = sharedByMe.has(space.id) ? `${pendingText(pending)} · ${t('Compartido')}` : pendingText(pending);
  const first = index === 0;
  const last = index === count - 1;

  // The focus follows the row; when its arrow turns disabled at an end, it moves to the other.
  const move = async (direction: 'up' | 'down') => {
    const atEnd = direction === 'up' ? index === 1 : index === count - 2;
    await spaces.moveSpace(space.id, direction);
    if (atEnd) requestAnimationFrame(() => (direction === 'up' ? downButton : upButton).current?.focus());
  };
  const askDelete = async () => setDeleting(await spaces.countTasks(space.ownerId, space.id));

  return (
    <>
      <Popover.Root open={styling} onOpenChange={setStyling}>
        <Popover.Anchor asChild>
          <div>
            <Row
              className="space-settings-row"
              lead={
                <span className="space-mark-large">
                  <SpaceMark space={space} />
                </span>
              }
              title={
                renaming ? (
                  <InlineName
                    initial={space.name}
                    label={t('Nuevo nombre del espacio')}
                    onDone={(value) => {
                      setRenaming(false);
                      const name = value?.trim();
                      if (name && name !== space.name) void spaces.renameSpace(space.ownerId, space.id, name);
                      requestAnimationFrame(() => menuButton.current?.focus());
                    }}
                  />
                ) : (
                  space.name
                )
              }
              detail={detail}
              trail={
                <>
                  <IconButton
                    ref={upButton}
                    label={t('Subir {nombre}', { nombre: space.name })}
                    tooltip={t('Subir')}
                    disabled={first}
                    onClick={() => void move('up')}
                  >
                    <ArrowUp size={ICONO.fila} aria-hidden="true" />
                  </IconButton>
                  <IconButton
                    ref={downButton}
                    label={t('Bajar {nombre}', { nombre: space.name })}
                    tooltip={t('Bajar')}
                    disabled={last}
                    onClick={() => void move('down')}
                  >
                    <ArrowDown size={ICONO.fila} aria-hidden="true" />
                  </IconButton>
                  <DropdownMenu.Root modal={false}>
                    <DropdownMenu.Trigger asChild>
                      <IconButton
                        ref={menuButton}
                        label={t('Opciones de {nombre}', { nombre: space.name })}
                        tooltip={t('Opciones')}
                      >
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
                        <SpaceMenuItems
                          onStyle={() => {
                            keepFocus.current = true;
                            setStyling(true);
                          }}
                          onRename={() => {
                            keepFocus.current = true;
                            setRenaming(true);
                          }}
                          onShare={
                            isSignedIn
                              ? () => {
                                  keepFocus.current = true;
                                  openSharing(space, menuButton.current);
                                }
                              : undefined
                          }
                          onDelete={count > 1 ? () => void askDelete() : undefined}
                        />
                      </DropdownMenu.Content>
                    </DropdownMenu.Portal>
                  </DropdownMenu.Root>
                </>
              }
            />
          </div>
        </Popover.Anchor>
        <Popover.Portal>
          <Popover.Content
            className="popover"
            side="bottom"
            align="start"
            sideOffset={4}
            collisionPadding={8}
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              menuButton.current?.focus();
            }}
          >
            <SpaceAppearance
              space={space}
              onColor={(color) => void spaces.setSpaceColor(space.ownerId, space.id, color)}
              onIcon={(icon) => void spaces.setSpaceIcon(space.ownerId, space.id, icon)}
            />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <DeleteSpaceDialog
        name={space.name}
        activities={deleting}
        onClose={() => {
          setDeleting(null);
          // Kept, the space's menu button has the focus again.
          requestAnimationFrame(() => menuButton.current?.focus());
        }}
        onConfirm={() => spaces.removeSpace(space.ownerId, space.id)}
      />
    </>
  );
}

function NewSpaceRow() {
  const spaces = useSpaces();
  const [creating, setCreating] = useState(false);
  const holder = useRef<HTMLDivElement>(null);
  const lead = (
    <span className="space-new-glyph">
      <Plus size={ICONO.fila} weight="bold" aria-hidden="true" />
    </span>
  );
  return (
    <div ref={holder}>
      {creating ? (
        <Row
          className="space-settings-row"
          lead={lead}
          title={
            <InlineName
              initial=""
              placeholder={t('Nombre del espacio')}
              label={t('Nombre del espacio')}
              onDone={(value) => {
                setCreating(false);
                if (value?.trim()) void spaces.createSpace(value.trim());
                // Back on "Nuevo espacio", ready for the next one.
                requestAnimationFrame(() => holder.current?.querySelector('button')?.focus());
              }}
            />
          }
        />
      ) : (
        <Row
          className="space-settings-row space-new-row"
          lead={lead}
          title={t('Nuevo espacio')}
          onClick={() => setCreating(true)}
        />
      )}
    </div>
  );
}

export function SpacesSection() {
  const spaces = useSpaces();
  const own = spaces.spaces.filter((s) => s.ownerId === '');
  const shared = spaces.spaces.filter((s) => s.ownerId !== '');
  const people = usePeople(shared.length > 0);
  const { isSignedIn } = useSync();
  const openSharing = useSharingDialog();

  return (
    <div className="settings-section">
      <Card title={t('Tus espacios')} subtitle={t('El orden de aquí es el de la barra lateral.')}>
        <Rows>
          {own.map((space, index) => (
            <OwnSpaceRow key={space.id} space={space} index={index} count={own.length} />
          ))}
          <NewSpaceRow />
        </Rows>
      </Card>

      {shared.length > 0 && (
        <Card
          title={t('Compartidos contigo')}
          subtitle={t('Son de quien te los comparte: su color, su icono y su orden los pone su dueño.')}
        >
          <Rows>
            {shared.map((space) => {
              const pending = pendingText(spaces.pendingCounts[spaceKey(space.ownerId, space.id)] ?? 0);
              const owner = people[space.ownerId]?.name;
              return (
                <Row
                  key={spaceKey(space.ownerId, space.id)}
                  className="space-settings-row"
                  lead={
                    <span className="space-mark-large">
                      <SpaceMark space={space} />
                    </span>
                  }
                  title={space.name}
                  detail={owner ? `${t('De {nombre}', { nombre: owner })} · ${pending}` : pending}
                  trail={
                    isSignedIn ? (
                      <button
                        type="button"
                        className="button button-small"
                        onClick={(event) => openSharing(space, event.currentTarget)}
                      >
                        <UsersThree size={ICONO.fila} aria-hidden="true" />
                        {t('Colaboradores')}
                      </button>
                    ) : undefined
                  }
                />
              );
            })}
          </Rows>
        </Card>
      )}
    </div>
  );
}
