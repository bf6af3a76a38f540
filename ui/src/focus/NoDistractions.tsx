// The no-distractions mode: a full-window layer with only the time and the activity (or a
// breathing circle during a break). Its controls fade after three seconds without movement,
// and a passing thought can be parked as a new activity without leaving.

import { Lightbulb, Pause, Play, SkipForward, X } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { invoke } from '../bridge';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { t, tn } from '../i18n/translate';
import { useSpaces } from '../activities/SpacesProvider';
import { AmbientChoiceGroup } from './FocusScene';
import { FocusPrompt } from './FocusPrompt';
import { usePomodoro } from '../pomodoro/PomodoroProvider';
import type { FocusTask } from './rules';
import type { SessionView } from './views';

const FADE_AFTER_MS = 3000;
const FLASH_MS = 1800;
const BREAK_GLOW = '#34d399';

interface Props {
  view: SessionView;
  task: FocusTask | null;
  onExit: () => void;
  completedToday: number;
  known: ReadonlyMap<string, FocusTask>;
}

export function NoDistractions({ view, task, onExit, completedToday, known }: Props) {
  const p = usePomodoro();
  const { spaces, activeSpace } = useSpaces();
  const [awake, setAwake] = useState(true);
  const [parking, setParking] = useState(false);
  const [thought, setThought] = useState('');
  const [parked, setParked] = useState(0);
  const [flash, setFlash] = useState<{ text: string; error: boolean } | null>(null);
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const destination =
    (task && spaces.find((s) => s.id === task.spaceId && s.ownerId === task.ownerId)) ?? activeSpace ?? null;
  const holdAwake = (view.disponible && !view.corriendo) || parking;

  const wake = () => {
    setAwake(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setAwake(false), FADE_AFTER_MS);
  };
  useEffect(() => {
    timer.current = setTimeout(() => setAwake(false), FADE_AFTER_MS);
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const state = useRef({ view, parking, destination, onExit, wake });
  useEffect(() => {
    state.current = { view, parking, destination, onExit, wake };
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.metaKey || event.ctrlKey || event.altKey) return;
      const s = state.current;
      s.wake();
      if (s.parking || event.defaultPrevented) return;
      if (document.querySelector('[role="dialog"]:not(.focus-calm), [data-radix-popper-content-wrapper]')) return;
      const target = event.target as HTMLElement | null;
      if (target?.closest('input, textarea, [contenteditable="true"]')) return;
      if (event.key === ' ') {
        if (target?.closest('button')) return;
        event.preventDefault();
        if (s.view.disponible) s.view.alternar();
      } else if (event.key.toLowerCase() === 'n') {
        if (s.destination) {
          event.preventDefault();
          setParking(true);
        }
      } else if (event.key.toLowerCase() === 's') {
        s.view.saltar?.();
      } else if (event.key === 'Escape') {
        s.onExit();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const showFlash = (text: string, error: boolean) => {
    setFlash({ text, error });
    setTimeout(() => setFlash(null), FLASH_MS);
  };
  const park = async () => {
    const text = thought.trim();
    if (!text || !destination) return;
    setParking(false);
    setThought('');
    try {
      await invoke('addTask', { ownerId: destination.ownerId, spaceId: destination.id, text });
      setParked((n) => n + 1);
      showFlash(t('Guardado para después'), false);
    } catch {
      showFlash(t('No se pudo guardar'), true);
    }
  };

  const workPhase = view.modo === 'pomodoro' && !view.descanso;
  const label = workPhase
    ? t('Sesión {n} de {total}', { n: Math.min(p.workDone + 1, p.config.sessions), total: p.config.sessions })
    : view.rotulo;
  const glow = view.descanso ? BREAK_GLOW : 'var(--accent)';
  const faded = !awake && !holdAwake;

  return (
    <div
      ref={setLayer}
      className={`focus-calm ${faded ? 'is-faded' : ''} ${view.descanso ? 'is-break' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label={t('Sin distracciones')}
      style={{ '--calm-glow': glow } as CSSProperties}
      onMouseMove={wake}
    >
      <div className="focus-calm-progress" aria-hidden="true">
        <span style={{ width: `${view.progreso * 100}%` }} />
      </div>
      <div className="focus-calm-top focus-calm-fades">
        <span className="focus-calm-label">
          {label}
          {parked > 0 && ` · ${tn(parked, '1 pensamiento estacionado', '{n} pensamientos estacionados')}`}
        </span>
        <AmbientChoiceGroup compact />
        <button type="button" className="button button-ghost focus-calm-exit" onClick={onExit}>
          <X size={ICONO.fila} aria-hidden="true" />
          {t('Salir')} <kbd>esc</kbd>
        </button>
      </div>
      <div className="focus-calm-centre">
        {view.descanso ? (
          <>
            <div className="focus-breath" aria-hidden="true" />
            <div className="focus-calm-time tabular is-break" role="timer">
              {view.tiempo}
            </div>
            <p className="focus-calm-line">{t('Levántate, estira, mira lejos.')}</p>
            <p className="focus-calm-help">{t('Inhala mientras el círculo crece, exhala cuando se encoge.')}</p>
          </>
        ) : view.disponible ? (
          <>
            <div className="focus-calm-time tabular" role="timer">
              {view.tiempo}
            </div>
            {task && <p className="focus-calm-task">{task.text}</p>}
          </>
        ) : (
          <p className="focus-calm-task">{t('Elige una actividad en Focus para empezar.')}</p>
        )}
        {view.disponible && !view.corriendo && <p className="focus-calm-paused">{t('EN PAUSA')}</p>}
        {flash && (
          <p className={`focus-calm-flash ${flash.error ? 'is-error' : ''}`} role="status">
            {flash.text}
          </p>
        )}
      </div>
      {parking && destination && (
        <div className="focus-park" onMouseDown={(event) => event.target === event.currentTarget && setParking(false)}>
          <form
            className="focus-park-form"
            onSubmit={(event) => {
              event.preventDefault();
              void park();
            }}
          >
            <p>{t('Anótalo y sigue. Se guarda como actividad en {espacio}.', { espacio: destination.name })}</p>
            <div className="focus-park-row">
              <input
                className="inline-input"
                autoFocus
                value={thought}
                aria-label={t('Pensamiento')}
                placeholder={t('Revisar ese correo, comprar pilas…')}
                onChange={(event) => setThought(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Escape') {
                    event.preventDefault();
                    event.stopPropagation();
                    setParking(false);
                  }
                }}
              />
              <button type="submit" className="button button-primary">
                {t('Guardar')}
              </button>
            </div>
          </form>
        </div>
      )}
      <div className="focus-calm-bottom focus-calm-fades">
        <div className="focus-calm-buttons">
          <TooltipButton
            className="icon-button focus-calm-park"
            tooltip={t('Estacionar un pensamiento (N)')}
            aria-label={t('Estacionar un pensamiento (N)')}
            disabled={!destination}
            onClick={() => setParking(true)}
          >
            <Lightbulb size={ICONO.barra} aria-hidden="true" />
          </TooltipButton>
          <TooltipButton
            className="icon-button focus-calm-play"
            tooltip={t(view.corriendo ? 'Pausar (Espacio)' : 'Iniciar (Espacio)')}
            aria-label={t(view.corriendo ? 'Pausar (Espacio)' : 'Iniciar (Espacio)')}
            disabled={!view.disponible}
            onClick={view.alternar}
          >
            {view.corriendo ? (
              <Pause size={ICONO.barra} weight="fill" aria-hidden="true" />
            ) : (
              <Play size={ICONO.barra} weight="fill" aria-hidden="true" />
            )}
          </TooltipButton>
          {view.saltar && (
            <TooltipButton
              className="icon-button focus-calm-skip"
              tooltip={t(view.descanso ? 'Saltar descanso (S)' : 'Terminar sesión (S)')}
              aria-label={t(view.descanso ? 'Saltar descanso (S)' : 'Terminar sesión (S)')}
              onClick={view.saltar}
            >
              <SkipForward size={ICONO.barra} aria-hidden="true" />
            </TooltipButton>
          )}
        </div>
        <div className="focus-hints" aria-hidden="true">
          <span>
            <kbd>{t('espacio')}</kbd> {t('pausa')}
          </span>
          <span>
            <kbd>N</kbd> {t('anotar')}
          </span>
          {view.saltar && (
            <span>
              <kbd>S</kbd> {t('saltar')}
            </span>
          )}
          <span>
            <kbd>{t('esc')}</kbd> {t('salir')}
          </span>
        </div>
      </div>
      <FocusPrompt known={known} completedToday={completedToday} onSaved={() => undefined} container={layer} />
    </div>
  );
}
