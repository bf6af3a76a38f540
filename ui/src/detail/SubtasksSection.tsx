// The subtasks of a top-level activity: progress, each subtask with its check, its text
// (which opens its own detail) and a delete button, and a field to add one more.

import { Check, Trash } from '@phosphor-icons/react';
import { useState, type CSSProperties } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { useSpaceData } from '../activities/spaceData';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { LIMITS } from '../work/limits';
import { DetailSection } from './DetailSection';

export function SubtasksSection({
  sectionId,
  task,
  subtasks,
  onOpen,
}: {
  sectionId: string;
  task: Task;
  subtasks: readonly Task[];
  onOpen: (id: string) => void;
}) {
  const data = useSpaceData();
  const [text, setText] = useState('');
  const done = subtasks.filter((s) => s.done).length;
  const total = subtasks.length;

  return (
    <DetailSection
      id={sectionId}
      title={t('Subtareas')}
      aside={
        total > 0 && (
          <span className="subtasks-progress">
            <span
              className="subtasks-bar"
              role="progressbar"
              aria-label={t('Subtareas')}
              aria-valuemin={0}
              aria-valuemax={total}
              aria-valuenow={done}
              style={{ '--progress': done / total } as CSSProperties}
            />
            <span className="subtasks-count tabular">
              {done}/{total}
            </span>
          </span>
        )
      }
    >
      {total > 0 && (
        <ul className="subtasks">
          {subtasks.map((subtask) => (
            <li key={subtask.id} className={`subtask ${subtask.done ? 'is-done' : ''}`}>
              <button
                type="button"
                role="checkbox"
                aria-checked={subtask.done}
                className="done-check"
                aria-label={t('Marcar «{texto}» como hecha', { texto: subtask.text })}
                onClick={() => void data.toggleSubtaskDone(subtask.id)}
              >
                {subtask.done && <Check size={ICONO.chico} weight="bold" aria-hidden="true" />}
              </button>
              <TooltipButton className="subtask-text" tooltip={t('Abrir detalle')} onClick={() => onOpen(subtask.id)}>
                {subtask.text}
              </TooltipButton>
              <IconButton
                className="subtask-delete"
                label={t('Eliminar subtarea')}
                onClick={() => void data.removeTask(subtask.id)}
              >
                <Trash size={ICONO.fila} aria-hidden="true" />
              </IconButton>
            </li>
          ))}
        </ul>
      )}
      <input
        className="subtask-add"
        value={text}
        maxLength={LIMITS.maxNameLength}
        placeholder={t('Añadir subtarea…')}
        aria-label={t('Nueva subtarea')}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const trimmed = text.trim();
          if (!trimmed) return;
          setText('');
          void data.addSubtask(task.id, trimmed);
        }}
      />
    </DetailSection>
  );
}
