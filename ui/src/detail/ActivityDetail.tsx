// The detail of one activity (top-level or subtask) over the space view: a dimmed page and,
// on it, a side panel or a large centred window. Everything it changes goes through the
// space data holder. Opening another activity replaces the content in place: the body is
// drawn anew for it (at the top, with its own title, no picker open, its own loads).
// Escape, the close button and a press on the dimmed page close it; so does the open
// activity disappearing.

import * as Dialog from '@radix-ui/react-dialog';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSpaceData } from '../activities/spaceData';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { DetailFooter } from './DetailFooter';
import { DetailHeader } from './DetailHeader';
import { DetailProperties } from './DetailProperties';
import { guardarModo, leerModo, type DetailMode } from './prefs';
import { DETAIL_SLOTS, type DetailSlots, type SlotName } from './slots';
import { SubtasksSection } from './SubtasksSection';
import { TitleField } from './TitleField';
import { useSessionDays } from './useSessions';

export interface ActivityDetailProps {
  /** The open activity's id; nothing is shown without one, or while it is not loaded. */
  taskId: string | null;
  /** The screen's one-second ticker. */
  now: number;
  /** Opens another activity's detail (a subtask, or the parent). */
  onOpen: (id: string) => void;
  /** No activity is open any more. */
  onClose: () => void;
  /** The content of the notes, files and activity sections. */
  slots?: Partial<DetailSlots>;
}

export function ActivityDetail({ taskId, now, onOpen, onClose, slots }: ActivityDetailProps) {
  const data = useSpaceData();
  const task = taskId ? data.findTask(taskId) : null;
  const [mode, setModeState] = useState<DetailMode>(leerModo);
  const setMode = useCallback((next: DetailMode) => {
    guardarModo(next);
    setModeState(next);
  }, []);

  // An open activity that was shown and is gone now (removed here or elsewhere) closes the detail.
  const shown = useRef<string | null>(null);
  useEffect(() => {
    if (task) shown.current = task.id;
    else if (taskId !== null && shown.current === taskId) {
      shown.current = null;
      onClose();
    }
  }, [task, taskId, onClose]);

  if (!task) return null;
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="detail-overlay" title={t('Cerrar detalle')} />
        <Dialog.Content
          className={`detail is-${mode}`}
          aria-describedby={undefined}
          // The frame itself takes the focus, not its first control (a pin or a picker).
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            (event.currentTarget as HTMLElement).focus();
          }}
          // Closed, the focus goes back to the row of the activity that was open (the one shown
          // last, which may be a subtask reached from here), not to whatever opened it first.
          onCloseAutoFocus={(event) => {
            const row = document.querySelector(`[data-task-id="${CSS.escape(task.id)}"]`);
            const target = row?.querySelector<HTMLElement>('.row-text') ?? (row as HTMLElement | null);
            if (!target) return;
            event.preventDefault();
            target.focus();
          }}
          // A control that gives Escape a meaning of its own (a comment being edited) keeps the key.
          onEscapeKeyDown={(event) => {
            if (event.target instanceof Element && event.target.closest('[data-own-escape]')) event.preventDefault();
          }}
        >
          <DetailView
            key={task.id}
            task={task}
            now={now}
            mode={mode}
            onMode={setMode}
            onOpen={onOpen}
            slots={{ ...DETAIL_SLOTS, ...slots }}
          />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function DetailView({
  task,
  now,
  mode,
  onMode,
  onOpen,
  slots,
}: {
  task: Task;
  now: number;
  mode: DetailMode;
  onMode: (mode: DetailMode) => void;
  onOpen: (id: string) => void;
  slots: DetailSlots;
}) {
  const data = useSpaceData();
  const days = useSessionDays(task, now);
  const parent = task.parentId ? data.findTask(task.parentId) : null;
  const subtasks = task.parentId === null ? (data.subtasksByParent.get(task.id) ?? []) : null;
  const [counts, setCounts] = useState<Record<SlotName, number>>({ notes: 0, files: 0, activity: 0 });
  const side = useRef<HTMLDivElement>(null);
  const sectionId = (name: string) => `detalle-${name}`;

  const onCount = useMemo(() => {
    const countOf = (name: SlotName) => (n: number) => setCounts((c) => (c[name] === n ? c : { ...c, [name]: n }));
    return { notes: countOf('notes'), files: countOf('files'), activity: countOf('activity') };
  }, []);
  const onLoaded = useCallback(() => {
    const column = side.current;
    if (column) column.scrollTop = column.scrollHeight;
  }, []);

  const slot = (name: SlotName) => {
    const Slot = slots[name];
    return (
      <Slot
        sectionId={sectionId(name)}
        task={task}
        now={now}
        sessionDays={days}
        onCount={onCount[name]}
        onLoaded={onLoaded}
      />
    );
  };

  const jump = (name: string) =>
    document.getElementById(sectionId(name))?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  const doneSubtasks = subtasks?.filter((s) => s.done).length ?? 0;
  const index: { name: string; label: string; count: string | null }[] = [
    { name: 'notes', label: t('Notas'), count: null },
    ...(subtasks
      ? [
          {
            name: 'subtasks',
            label: t('Subtareas'),
            count: subtasks.length > 0 ? `${doneSubtasks}/${subtasks.length}` : null,
          },
        ]
      : []),
    { name: 'files', label: t('Archivos'), count: counts.files > 0 ? String(counts.files) : null },
    { name: 'activity', label: t('Actividad'), count: counts.activity > 0 ? String(counts.activity) : null },
  ];

  return (
    <>
      <DetailHeader task={task} parent={parent} mode={mode} onMode={onMode} onOpen={onOpen} />
      {mode === 'panel' && (
        <nav className="detail-index" aria-label={t('Secciones')}>
          {index.map((entry) => (
            <button key={entry.name} type="button" className="detail-index-item" onClick={() => jump(entry.name)}>
              {entry.label}
              {entry.count && <span className="detail-index-count tabular">{entry.count}</span>}
            </button>
          ))}
        </nav>
      )}
      <div className="detail-body">
        <div className="detail-main">
          <Dialog.Title className="visually-hidden">{task.text}</Dialog.Title>
          <TitleField text={task.text} onSave={(text) => void data.updateTaskDetails(task.id, { text })} />
          <DetailProperties task={task} now={now} />
          {slot('notes')}
          {subtasks && (
            <SubtasksSection sectionId={sectionId('subtasks')} task={task} subtasks={subtasks} onOpen={onOpen} />
          )}
          {slot('files')}
          {mode === 'panel' && slot('activity')}
        </div>
        {mode === 'ventana' && (
          <div ref={side} className="detail-side">
            {slot('activity')}
          </div>
        )}
      </div>
      <DetailFooter task={task} now={now} days={days} />
    </>
  );
}
