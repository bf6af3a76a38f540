// The card of the activity whose clock runs (or was just paused), with its time and one
// action. Collapsed, it is a single button showing HH:MM.

import { ArrowCounterClockwise, Pause, Play } from '@phosphor-icons/react';
import { useNavigate } from 'react-router-dom';
import { invoke } from '../bridge';
import { Tooltip } from '../components/Tooltip';
import { clave, t } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { accionPrincipal, hhmm, hhmmss, tiempoMostrado } from '../work/time/clock';
import { useSpaces } from '../activities/SpacesProvider';
import { useRunningActivity } from './useRunningActivity';

const ACCIONES = {
  restart: { label: clave('Reiniciar'), command: 'restartTask', Glyph: ArrowCounterClockwise },
  pause: { label: clave('Pausar'), command: 'pauseTask', Glyph: Pause },
  resume: { label: clave('Reanudar'), command: 'resumeTask', Glyph: Play },
  start: { label: clave('Reanudar'), command: 'resumeTask', Glyph: Play },
} as const;

export function RunningCard({ collapsed }: { collapsed: boolean }) {
  const [task, keep] = useRunningActivity();
  const { spaces, selectSpace } = useSpaces();
  const navigate = useNavigate();
  const now = useNow(task?.runningSince != null);
  if (!task) return null;

  const running = task.runningSince !== null;
  const action = ACCIONES[accionPrincipal(task, now)];
  const space = spaces.find((s) => s.id === task.spaceId && s.ownerId === task.ownerId);
  const shown = tiempoMostrado(task, now);
  const act = () => {
    invoke(action.command, { id: task.id }).then(
      (saved) => saved && keep(saved),
      (error: unknown) => console.error(error),
    );
  };

  if (collapsed) {
    return (
      <Tooltip text={`${task.text} · ${t(action.label)}`} side="right">
        <button
          type="button"
          className={`running-compact ${running ? 'is-running' : ''}`}
          aria-label={`${task.text} · ${t(action.label)}`}
          onClick={act}
        >
          <action.Glyph size={14} weight="fill" aria-hidden="true" />
          <span className="tabular">{hhmm(shown)}</span>
        </button>
      </Tooltip>
    );
  }

  return (
    <section
      className={`running-card ${running ? 'is-running' : ''}`}
      aria-label={t(running ? 'En marcha' : 'En pausa')}
    >
      <div className="running-head">
        <span className="running-state">
          <span className="running-dot" aria-hidden="true" />
          {t(running ? 'En marcha' : 'En pausa')}
        </span>
        {space && <span className="running-space">{space.name}</span>}
      </div>
      <Tooltip text={task.text}>
        <button
          type="button"
          className="running-text"
          onClick={() => {
            selectSpace(task.ownerId, task.spaceId);
            navigate('/');
          }}
        >
          {task.text}
        </button>
      </Tooltip>
      {task.tags.length > 0 && (
        <ul className="running-tags" aria-label={t('Tags')}>
          {task.tags.map((tag) => (
            <li key={tag.id} className="running-tag">
              <span className="running-tag-dot" style={{ background: tag.color }} aria-hidden="true" />
              {tag.name}
            </li>
          ))}
        </ul>
      )}
      <div className="running-foot">
        <Tooltip text={t(task.timerMs > 0 ? 'Tiempo restante' : 'Tiempo transcurrido')}>
          <span className="running-time tabular">{hhmmss(shown)}</span>
        </Tooltip>
        <button type="button" className="button button-small" onClick={act}>
          <action.Glyph size={14} weight="fill" aria-hidden="true" />
          {t(action.label)}
        </button>
      </div>
    </section>
  );
}
