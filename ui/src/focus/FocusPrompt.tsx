// After a completed focus session: "what did you get done?", appended to the activity's notes.
// In a paused break a second button starts the break with the answer saved.

import * as Dialog from '@radix-ui/react-dialog';
import { useState } from 'react';
import { invoke } from '../bridge';
import { formatearFecha } from '../i18n/format';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { usePomodoro } from '../pomodoro/PomodoroProvider';
import { appendToNotes, type FocusTask } from './rules';

const TOAST_MS = 2200;

interface Props {
  known: ReadonlyMap<string, FocusTask>;
  completedToday: number;
  onSaved: (task: Task | null) => void;
  /** Where the dialog draws (inside the no-distractions layer when it is open). */
  container?: HTMLElement | null;
}

export function FocusPrompt({ known, completedToday, onSaved, container }: Props) {
  const p = usePomodoro();
  const [text, setText] = useState('');
  const [toast, setToast] = useState<string | null>(null);
  const task = p.nota ? (known.get(p.nota.taskId) ?? null) : null;
  const breakWaits = p.phase !== 'work' && !p.running;

  const save = async (startBreak: boolean) => {
    const answer = text;
    p.descartarNota();
    setText('');
    if (startBreak && breakWaits) p.toggle();
    if (!task || answer.trim() === '') return;
    try {
      const fresh = await invoke('getTask', { id: task.id });
      if (!fresh) return;
      const date = formatearFecha(Date.now(), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
      onSaved(
        await invoke('saveTask', {
          task: { ...fresh, notes: appendToNotes(fresh.notes, answer, t('Sesión de enfoque'), date) },
        }),
      );
      setToast(t('Guardado en las notas de la actividad'));
      setTimeout(() => setToast(null), TOAST_MS);
    } catch (error) {
      console.error('No se pudo guardar', error);
    }
  };

  return (
    <>
      <Dialog.Root open={task !== null} onOpenChange={(open) => !open && p.descartarNota()}>
        <Dialog.Portal container={container ?? undefined}>
          <Dialog.Overlay className="dialog-overlay" />
          <Dialog.Content
            className="dialog focus-prompt"
            onKeyDown={(event) => {
              if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
                event.preventDefault();
                if (text.trim() !== '') void save(false);
              }
            }}
          >
            <p className="focus-prompt-kicker">{t('Sesión {n} terminada', { n: Math.max(1, completedToday) })}</p>
            <Dialog.Title className="dialog-title">{t('¿Qué lograste?')}</Dialog.Title>
            <Dialog.Description className="focus-prompt-help">
              {t('Una o dos líneas, que se guardan en las notas de')} <strong>{task?.text}</strong>
            </Dialog.Description>
            <textarea
              className="focus-prompt-text"
              rows={3}
              value={text}
              placeholder={t('Por ejemplo: terminé la diapositiva de resultados, faltan las conclusiones')}
              aria-label={t('¿Qué lograste?')}
              onChange={(event) => setText(event.target.value)}
            />
            <div className="dialog-actions">
              <button type="button" className="button" onClick={() => p.descartarNota()}>
                {t('Omitir')}
              </button>
              <button
                type="button"
                className={breakWaits ? 'button' : 'button button-primary'}
                disabled={text.trim() === ''}
                onClick={() => void save(false)}
              >
                {t('Guardar')}
              </button>
              {breakWaits && (
                <button type="button" className="button button-primary" onClick={() => void save(true)}>
                  {t(text.trim() !== '' ? 'Guardar y descansar' : 'Empezar descanso')}
                </button>
              )}
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      {toast && (
        <div className="focus-toast" role="status">
          {toast}
        </div>
      )}
    </>
  );
}
