// The main scene shared by the focus routes: the ring with the time and the status pill, the
// activity chooser, the controls, the ambient choice and the shortcut hints, with the scene's
// keys (Space, S, R) when nothing else has them.

import * as Popover from '@radix-ui/react-popover';
import { Pause, Play, SkipForward, Stop } from '@phosphor-icons/react';
import {
  forwardRef,
  useEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { clave, t } from '../i18n/translate';
import { Choice, moveBetweenChoices } from '../activities/controls/Choice';
import { usePomodoro } from '../pomodoro/PomodoroProvider';
import { groupBySpace, matchingTasks, TIMER_CHOICES, type FocusTask } from './rules';
import { AMBIENT_SOUNDS, type AmbientChoice } from '../sound/ambient';
import { useAmbientPlaying, useSoundSettings } from '../sound/useSoundSettings';
import type { SessionView } from './views';

const RADIUS = 130;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** Whether a key press belongs to something else: a field, a button, a list, a dialog. */
export function keyIsTaken(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey) return true;
  const target = event.target as HTMLElement | null;
  if (target?.closest('input, textarea, select, button, [role="listbox"], [contenteditable="true"]')) return true;
  return document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

export function Ring({ view, children }: { view: SessionView; children: ReactNode }) {
  const amber = view.estado === 'pausado' || view.cumplido;
  const filled = view.estado === 'listo' ? 0 : Math.max(0.004, view.progreso);
  return (
    <div className={`focus-ring ${amber ? 'is-amber' : ''}`} style={{ '--clock-color': view.color } as CSSProperties}>
      <svg viewBox="0 0 300 300" aria-hidden="true">
        <circle className="focus-ring-track" cx="150" cy="150" r={RADIUS} />
        <circle
          className="focus-ring-arc"
          cx="150"
          cy="150"
          r={RADIUS}
          strokeDasharray={`${filled * CIRCUMFERENCE} ${CIRCUMFERENCE}`}
          transform="rotate(-90 150 150)"
        />
      </svg>
      <div className="focus-ring-inside">{children}</div>
    </div>
  );
}

function StatusPill({ view }: { view: SessionView }) {
  const p = usePomodoro();
  let text: string;
  let tone = '';
  if (!view.disponible) text = t('Elige una actividad para medirla');
  else if (view.estado === 'pausado') {
    text = t('En pausa');
    tone = 'is-amber';
  } else if (view.corriendo && view.cumplido) {
    text = t('Tiempo cumplido');
    tone = 'is-amber';
  } else if (view.corriendo && view.descanso) text = view.rotulo;
  else if (view.corriendo) {
    return (
      <span className="focus-pill is-running">
        <span className="focus-pill-dot" aria-hidden="true" />
        {t('Enfocado')}
      </span>
    );
  } else if (view.modo === 'pomodoro') {
    const n = p.config[p.phase];
    text = p.phase === 'work' ? t('{n} min de enfoque', { n }) : t('Descanso de {n} min', { n });
  } else if (view.modo === 'cronometro') text = t('Cuenta hacia arriba');
  else return <TimerMinutes view={view} />;
  return <span className={`focus-pill ${tone}`}>{text}</span>;
}

function TimerMinutes({ view }: { view: SessionView }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className="focus-pill is-button">
          {t('Temporizador de {n} min', { n: view.minutos ?? 0 })}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="popover picker is-list"
          sideOffset={4}
          aria-label={t('Minutos')}
          onKeyDown={moveBetweenChoices}
        >
          <div className="picker-title" aria-hidden="true">
            {t('Minutos')}
          </div>
          {TIMER_CHOICES.map((m) => (
            <Choice
              key={m}
              checked={m === view.minutos}
              onChoose={() => {
                view.elegirMinutos?.(m);
                setOpen(false);
              }}
            >
              {t('{n} min', { n: m })}
            </Choice>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function SessionDots() {
  const p = usePomodoro();
  const total = p.config.sessions;
  const n = Math.min(p.workDone + 1, total);
  return (
    <div className="focus-dots" role="img" aria-label={t('Sesión {n} de {total}', { n, total })}>
      {Array.from({ length: total }, (_, i) => (
        <span
          key={i}
          className={`focus-dot ${p.phase === 'long' || i < p.workDone ? 'is-full' : ''} ${p.phase === 'work' && i === p.workDone ? 'is-current' : ''}`}
        />
      ))}
    </div>
  );
}

interface ChooserProps {
  title: string;
  tasks: readonly FocusTask[];
  chosen: FocusTask | null;
  /** With it, the list starts with "Sin actividad". */
  allowNone: boolean;
  onChoose: (task: FocusTask | null) => void;
  children: ReactNode;
}

/** The activity chooser: the pending activities grouped by space, with their colour dots. */
export function ActivityChooser({ title, tasks, chosen, allowNone, onChoose, children }: ChooserProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const search = useRef<HTMLInputElement>(null);
  const shown = matchingTasks(tasks, query);
  const searching = query.trim() !== '';
  const pick = (task: FocusTask | null) => {
    setOpen(false);
    onChoose(task);
  };
  return (
    <Popover.Root
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setQuery('');
      }}
    >
      <Popover.Trigger asChild>{children}</Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="popover picker is-list focus-chooser"
          sideOffset={4}
          collisionPadding={8}
          aria-label={title}
          onKeyDown={(event) => {
            // A letter typed on a choice goes on with the search instead of jumping by initial.
            const letter = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
            if (letter && event.target !== search.current) {
              search.current?.focus();
              return;
            }
            if (event.target === search.current && event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
            moveBetweenChoices(event);
          }}
          onOpenAutoFocus={(event) => {
            // The search takes the focus: typing filters at once, and Enter takes the first match.
            event.preventDefault();
            search.current?.focus();
          }}
        >
          <div className="picker-title" aria-hidden="true">
            {title}
          </div>
          <input
            ref={search}
            className="inline-input focus-chooser-search"
            type="search"
            placeholder={t('Buscar actividad…')}
            aria-label={t('Buscar actividad…')}
            value={query}
            onChange={(event) => setQuery(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              if (shown[0]) pick(shown[0]);
            }}
          />
          {allowNone && !searching && (
            <Choice checked={chosen === null} onChoose={() => pick(null)}>
              {t('Sin actividad')}
            </Choice>
          )}
          {tasks.length === 0 ? (
            <p className="picker-empty">{t('No tienes actividades pendientes en ningún espacio.')}</p>
          ) : shown.length === 0 ? (
            <p className="picker-empty" role="status">
              {t('Ninguna actividad coincide con «{texto}».', { texto: query.trim() })}
            </p>
          ) : (
            groupBySpace(shown).map(([name, list]) => (
              <div key={name} className="focus-chooser-group" role="group" aria-label={name || t('Sin espacio')}>
                <div className="focus-chooser-space">{name || t('Sin espacio')}</div>
                {list.map((task) => (
                  <Choice key={task.id} checked={chosen?.id === task.id} onChoose={() => pick(task)}>
                    <span
                      className="focus-space-dot"
                      style={{ '--dot-color': task.spaceColor } as CSSProperties}
                      aria-hidden="true"
                    />
                    <span className="focus-chooser-text" title={task.text}>
                      {task.text}
                    </span>
                  </Choice>
                ))}
              </div>
            ))
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** The chosen activity's button, or the question when none is chosen; a pop-up hangs from it. */
export const ChosenButton = forwardRef<
  HTMLButtonElement,
  { task: FocusTask | null } & ButtonHTMLAttributes<HTMLButtonElement>
>(function ChosenButton({ task, ...rest }, ref) {
  return (
    <TooltipButton
      ref={ref}
      className="focus-chosen"
      tooltip={task ? t('Enfocado en · {espacio}', { espacio: task.spaceName || t('Sin espacio') }) : null}
      {...rest}
    >
      {task && (
        <span
          className="focus-space-dot"
          style={{ '--dot-color': task.spaceColor } as CSSProperties}
          aria-hidden="true"
        />
      )}
      <span className="focus-chosen-text">{task ? task.text : t('¿En qué vas a trabajar?')}</span>
    </TooltipButton>
  );
});

export function AmbientChoiceGroup({ compact = false }: { compact?: boolean }) {
  const { settings, choose } = useSoundSettings();
  const playing = useAmbientPlaying();
  const options: { id: AmbientChoice; label: string; hint?: string }[] = [
    { id: 'none', label: clave('Sin sonido') },
    ...AMBIENT_SOUNDS.map((s) => ({ id: s.id, label: s.label, hint: s.hint })),
  ];
  return (
    <div className={`focus-ambient ${compact ? 'is-compact' : ''}`} data-sonando={playing ?? undefined}>
      <div className="focus-ambient-title" id={compact ? 'ambient-title-compact' : 'ambient-title'}>
        {t('Sonido de fondo')}
      </div>
      <div
        className="focus-ambient-options"
        role="radiogroup"
        aria-labelledby={compact ? 'ambient-title-compact' : 'ambient-title'}
      >
        {options.map((o) => (
          <label
            key={o.id}
            className={`focus-ambient-option ${settings.ambience === o.id ? 'is-chosen' : ''}`}
            title={o.hint ? t(o.hint) : undefined}
          >
            <input
              type="radio"
              name={compact ? 'ambience-compact' : 'ambience'}
              value={o.id}
              checked={settings.ambience === o.id}
              onChange={() => choose(o.id)}
            />
            <span>{t(o.label)}</span>
          </label>
        ))}
      </div>
      {!settings.enabled && !compact && (
        <p className="focus-ambient-off">{t('Tienes los sonidos de la app apagados en Configuración.')}</p>
      )}
    </div>
  );
}

interface SceneProps {
  view: SessionView;
  chooser: ReactNode;
  /** A notice above the chooser (the pomodoro's activity is gone). */
  notice?: string | null;
}

export function FocusScene({ view, chooser, notice }: SceneProps) {
  const viewRef = useRef(view);
  useEffect(() => {
    viewRef.current = view;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (keyIsTaken(event)) return;
      const v = viewRef.current;
      const key = event.key.toLowerCase();
      if (event.key === ' ') {
        event.preventDefault();
        if (v.disponible) v.alternar();
      } else if (key === 's') {
        if (v.saltar && v.estado !== 'listo') v.saltar();
      } else if (key === 'r') {
        v.reiniciar();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const playing = view.corriendo;
  return (
    <section className="focus-scene" aria-label={view.rotulo}>
      <Ring view={view}>
        <span className={`focus-time tabular ${view.tiempo.length > 5 ? 'is-wide' : ''}`} role="timer">
          {view.tiempo}
        </span>
        <StatusPill view={view} />
        {view.modo === 'pomodoro' && <SessionDots />}
      </Ring>
      {notice && <p className="focus-notice">{notice}</p>}
      <div className="focus-chooser-row">{chooser}</div>
      <div className="focus-controls">
        {view.estado !== 'listo' && (
          <button type="button" className="button focus-end" onClick={view.terminar}>
            <Stop size={ICONO.fila} aria-hidden="true" />
            {t('Terminar')}
          </button>
        )}
        <TooltipButton
          className="button button-primary focus-play"
          tooltip={t(playing ? 'Pausar (Espacio)' : 'Iniciar (Espacio)')}
          disabled={!view.disponible}
          onClick={view.alternar}
          style={{ '--clock-fill': view.relleno, '--clock-ink': view.tinta } as CSSProperties}
        >
          {playing ? (
            <Pause size={ICONO.barra} weight="fill" aria-hidden="true" />
          ) : (
            <Play size={ICONO.barra} weight="fill" aria-hidden="true" />
          )}
          {t(playing ? 'Pausar' : 'Iniciar')}
        </TooltipButton>
        {view.estado !== 'listo' && view.saltar && (
          <TooltipButton className="button focus-skip" tooltip={t('Saltar fase (S)')} onClick={view.saltar}>
            <SkipForward size={ICONO.fila} aria-hidden="true" />
            {t('Saltar a la siguiente fase')}
          </TooltipButton>
        )}
      </div>
      <AmbientChoiceGroup />
      <div className="focus-hints" aria-hidden="true">
        <span>
          <kbd>{t('Espacio')}</kbd> {t('iniciar/pausar')}
        </span>
        {view.modo === 'pomodoro' && (
          <span>
            <kbd>S</kbd> {t('saltar')}
          </span>
        )}
        <span>
          <kbd>R</kbd> {t('reiniciar')}
        </span>
      </div>
    </section>
  );
}
