// The space's structure, edited in a side sheet: statuses and blocks (ordered with the
// arrows) and tags, each renamed, recoloured, deleted after a confirmation, and created
// from the input at the end of its section. The rules live in the space data holder; the
// sheet only collects the input and shows the answer.

import * as Dialog from '@radix-ui/react-dialog';
import { ArrowDown, ArrowUp, FlagCheckered, PencilSimple, Plus, Trash, X } from '@phosphor-icons/react';
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { ConfirmDialog } from '../../components/Dialog';
import { IconButton } from '../../components/IconButton';
import { ICONO } from '../../components/iconSizes';
import { Tooltip } from '../../components/Tooltip';
import { t } from '../../i18n/translate';
import type { Direction } from '../../work/spaces/api';
import { useSpaceData } from '../../activities/spaceData';
import { statusName } from '../../activities/controls/rules';
import { COLOR_POR_DEFECTO, colorValido } from './names';

export type StructureKind = 'status' | 'tags' | 'blocks';

interface Item {
  id: string;
  /** The stored name. */
  name: string;
  /** The name as drawn (seeded statuses are translated). */
  shown: string;
  color: string;
  isFinal?: boolean;
}

interface SectionProps {
  kind: StructureKind;
  title: string;
  hint: ReactNode;
  empty?: string;
  placeholder: string;
  items: Item[];
  /** Absent: the section has no order of its own (tags). */
  onMove?: (id: string, direction: Direction) => Promise<void>;
  onCreate: (name: string) => Promise<unknown>;
  onSave: (id: string, name: string, color: string) => Promise<void>;
  onRemove: (id: string) => Promise<void>;
  confirmText: (name: string) => string;
}

const logged = (promise: Promise<unknown>) => {
  promise.catch((error: unknown) => console.error(error));
};

function EditRow({ item, onDone }: { item: Item; onDone: (value: { name: string; color: string } | null) => void }) {
  const [color, setColor] = useState(colorValido(item.color) ? item.color : COLOR_POR_DEFECTO);
  const [name, setName] = useState(item.shown);
  const save = () => onDone(name.trim() ? { name: name.trim(), color } : null);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    }
    if (event.key === 'Escape') onDone(null);
  };
  return (
    <li className="structure-row is-editing">
      <input
        type="color"
        className="structure-color"
        value={color}
        aria-label={t('Color')}
        onChange={(event) => setColor(event.target.value)}
      />
      <input
        className="inline-input structure-name-input"
        // The field exists because the user just asked for it.
        autoFocus
        value={name}
        aria-label={t('Nombre')}
        maxLength={200}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="button button-small button-primary" onClick={save}>
        {t('Guardar')}
      </button>
      <button type="button" className="button button-small" onClick={() => onDone(null)}>
        {t('Cancelar')}
      </button>
    </li>
  );
}

function CreateInput({ placeholder, onCreate }: { placeholder: string; onCreate: (name: string) => Promise<unknown> }) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const name = text.trim();
  const create = async () => {
    if (!name || busy) return;
    setBusy(true);
    try {
      await onCreate(name);
      setText('');
    } catch (error) {
      // The typed name stays, ready for another try.
      console.error(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="structure-create">
      <input
        className="inline-input"
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        maxLength={200}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            void create();
          }
        }}
      />
      <IconButton
        label={t('Crear')}
        className="structure-create-button"
        disabled={!name || busy}
        onClick={() => void create()}
      >
        <Plus size={ICONO.fila} weight="bold" aria-hidden="true" />
      </IconButton>
    </div>
  );
}

function Section({
  kind,
  title,
  hint,
  empty,
  placeholder,
  items,
  onMove,
  onCreate,
  onSave,
  onRemove,
  confirmText,
}: SectionProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Item | null>(null);
  const headingId = `structure-${kind}`;
  // After an edit the focus goes back to the row's edit button.
  const returnTo = useRef<string | null>(null);

  const finishEdit = (item: Item, value: { name: string; color: string } | null) => {
    setEditing(null);
    returnTo.current = item.id;
    if (!value) return;
    // A seeded name saved as it is shown keeps its stored form, so the seed stays recognised.
    const name = value.name === item.shown ? item.name : value.name;
    if (name === item.name && value.color === item.color) return;
    logged(onSave(item.id, name, value.color));
  };

  return (
    <section className="structure-section" aria-labelledby={headingId}>
      <h3 className="structure-heading" id={headingId}>
        {title}
      </h3>
      {hint && <p className="structure-hint">{hint}</p>}
      {items.length === 0 && empty ? <p className="structure-empty">{empty}</p> : null}
      {items.length > 0 && (
        <ul className="structure-list">
          {items.map((item, index) =>
            editing === item.id ? (
              <EditRow key={item.id} item={item} onDone={(value) => finishEdit(item, value)} />
            ) : (
              <li key={item.id} className="structure-row">
                <span className="dot structure-dot" style={{ background: item.color }} aria-hidden="true" />
                <Tooltip text={item.shown}>
                  <span className="structure-name">{item.shown}</span>
                </Tooltip>
                {item.isFinal && (
                  <Tooltip text={t('Completa la actividad')}>
                    <span className="structure-final" role="img" aria-label={t('Completa la actividad')}>
                      <FlagCheckered size={ICONO.fila} weight="fill" />
                    </span>
                  </Tooltip>
                )}
                <span className="structure-actions">
                  {onMove && (
                    <>
                      <IconButton
                        label={t('Subir')}
                        disabled={index === 0}
                        onClick={() => logged(onMove(item.id, 'up'))}
                      >
                        <ArrowUp size={ICONO.fila} aria-hidden="true" />
                      </IconButton>
                      <IconButton
                        label={t('Bajar')}
                        disabled={index === items.length - 1}
                        onClick={() => logged(onMove(item.id, 'down'))}
                      >
                        <ArrowDown size={ICONO.fila} aria-hidden="true" />
                      </IconButton>
                    </>
                  )}
                  <IconButton
                    ref={(button) => {
                      if (button && returnTo.current === item.id) {
                        returnTo.current = null;
                        button.focus();
                      }
                    }}
                    label={t('Editar')}
                    onClick={() => setEditing(item.id)}
                  >
                    <PencilSimple size={ICONO.fila} aria-hidden="true" />
                  </IconButton>
                  <IconButton label={t('Eliminar')} className="is-danger" onClick={() => setDeleting(item)}>
                    <Trash size={ICONO.fila} aria-hidden="true" />
                  </IconButton>
                </span>
              </li>
            ),
          )}
        </ul>
      )}
      <CreateInput placeholder={placeholder} onCreate={onCreate} />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={deleting ? confirmText(deleting.shown) : ''}
        confirmLabel={t('Eliminar')}
        danger
        onConfirm={() => (deleting ? onRemove(deleting.id) : undefined)}
      >
        {null}
      </ConfirmDialog>
    </section>
  );
}

export function StructurePanel({
  open,
  onOpenChange,
  onRemoved,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Told after a status, tag or block was deleted, so the stored filter can drop it. */
  onRemoved?: (kind: StructureKind, id: string) => void;
}) {
  const data = useSpaceData();

  const statuses: Item[] = data.statuses.map((s) => ({
    id: s.id,
    name: s.name,
    shown: statusName(s),
    color: s.color,
    isFinal: s.isFinal,
  }));
  const blocks: Item[] = data.blocks.map((b) => ({ id: b.id, name: b.name, shown: b.name, color: b.color }));
  const tags: Item[] = data.tags.map((g) => ({ id: g.id, name: g.name, shown: g.name, color: g.color }));

  const removing = (kind: StructureKind, remove: (id: string) => Promise<void>) => async (id: string) => {
    await remove(id);
    onRemoved?.(kind, id);
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="sheet-overlay" />
        <Dialog.Content
          className="structure-sheet"
          aria-label={t('Gestionar status y tags')}
          aria-labelledby={undefined}
          onEscapeKeyDown={(event) => {
            // Escape in a row being edited cancels that edit only.
            if (event.target instanceof Element && event.target.closest('.structure-row.is-editing')) {
              event.preventDefault();
            }
          }}
        >
          <header className="structure-header">
            <div className="structure-titles">
              <Dialog.Title className="structure-title">{t('Gestionar')}</Dialog.Title>
              <Dialog.Description className="structure-subtitle">
                {t('Status, bloques y tags de este espacio')}
              </Dialog.Description>
            </div>
            <Dialog.Close asChild>
              <IconButton label={t('Cerrar gestión')}>
                <X size={ICONO.barra} aria-hidden="true" />
              </IconButton>
            </Dialog.Close>
          </header>
          <div className="structure-body">
            <Section
              kind="status"
              title={t('Status')}
              hint={
                <>
                  {t('El status con')}{' '}
                  <FlagCheckered className="structure-hint-flag" size={ICONO.chico} weight="fill" aria-hidden="true" />{' '}
                  {t('completa la actividad. Usa las flechas para ordenarlos.')}
                </>
              }
              placeholder={t('Nuevo status…')}
              items={statuses}
              onMove={data.moveStatus}
              onCreate={data.createStatus}
              onSave={data.updateStatus}
              onRemove={removing('status', data.removeStatus)}
              confirmText={(nombre) =>
                t('¿Eliminar el status "{nombre}"? Las actividades que lo usen quedarán sin estado.', { nombre })
              }
            />
            <Section
              kind="blocks"
              title={t('Bloques')}
              hint={t('Agrupan actividades dentro del espacio actual. Usa las flechas para ordenarlos.')}
              empty={t('Aún no hay bloques.')}
              placeholder={t('Nuevo bloque…')}
              items={blocks}
              onMove={data.moveBlock}
              onCreate={data.createBlock}
              onSave={data.editBlock}
              onRemove={removing('blocks', data.removeBlock)}
              confirmText={(nombre) =>
                t('¿Eliminar el bloque "{nombre}"? Sus actividades quedarán sin bloque.', { nombre })
              }
            />
            <Section
              kind="tags"
              title={t('Tags')}
              hint={null}
              empty={t('Aún no hay tags.')}
              placeholder={t('Nuevo tag…')}
              items={tags}
              onCreate={data.createTag}
              onSave={data.updateTag}
              onRemove={removing('tags', data.removeTag)}
              confirmText={(nombre) =>
                t('¿Eliminar el tag "{nombre}"? Se quitará de todas las actividades.', { nombre })
              }
            />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
