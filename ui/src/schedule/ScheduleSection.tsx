// The settings section "Horario": the week grid of every block's slots, the editor, and this
// week's planned time against the time recorded inside each block's slots.

import { Plus } from '@phosphor-icons/react';
import { useState } from 'react';
import { ICONO } from '../components/iconSizes';
import { SPACE_ICON_GLYPHS } from '../components/spaceIcons';
import { Tooltip } from '../components/Tooltip';
import { diaDeSemana, nombresDeDias } from '../i18n/format';
import { idiomaActual, t } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { localDate, useSchedule, useScheduleWeek, useAttendanceToday } from '../workday/data';
import { compacto } from '../workday/attendance';
import type { ScheduleBlock } from '../work/schedule/api';
import type { SpaceIcon } from '../work/spaces/api';
import { BlockEditor } from './BlockEditor';
import { colorDeBloque, horasDeLaRejilla, textoDeMinutos } from '../workday/schedule';
import '../styles/attendance.css';

const PX_POR_HORA = 30;

export function ScheduleSection() {
  const now = useNow(true);
  const hoy = localDate(now);
  const horario = useSchedule();
  const jornada = useAttendanceToday(hoy);
  const semana = useScheduleWeek(hoy, jornada.data?.open != null);
  // undefined: closed; null: a new block.
  const [editando, setEditando] = useState<ScheduleBlock | null | undefined>(undefined);
  const bloques = horario.data ?? [];
  const conFranjas = bloques.filter((b) => b.slots.length > 0);

  return (
    <div className="schedule-section">
      <section className="card" aria-labelledby="schedule-week-title">
        <header className="card-header card-header-action">
          <div>
            <h2 id="schedule-week-title" className="card-title">
              {t('Tu semana')}
            </h2>
            <p className="card-subtitle">
              {t('Define en qué usas tus horas para comparar lo planeado con lo registrado.')}
            </p>
          </div>
          <button type="button" className="button button-primary" onClick={() => setEditando(null)}>
            <Plus size={ICONO.fila} aria-hidden="true" />
            {t('Nuevo bloque')}
          </button>
        </header>
        <div className="card-body">
          {horario.isPending ? (
            <p className="attendance-muted">{t('Cargando el horario…')}</p>
          ) : bloques.length === 0 ? (
            <p className="attendance-muted">
              {t(
                'Todavía no hay bloques. Crea el primero —“Escuela”, “Trabajo”, “Gimnasio”— y aparecerá en la semana.',
              )}
            </p>
          ) : (
            <WeekGrid
              bloques={conFranjas}
              hoy={diaDeSemana(new Date(now))}
              editando={editando?.id}
              onEdit={setEditando}
            />
          )}
        </div>
      </section>
      <section className="card" aria-labelledby="schedule-compare-title">
        <header className="card-header">
          <h2 id="schedule-compare-title" className="card-title">
            {t('Esta semana · planeado vs registrado')}
          </h2>
        </header>
        <div className="card-body">
          {conFranjas.length === 0 ? (
            <p className="attendance-muted">
              {t('Cuando tengas bloques con días, aquí se compara lo que planeaste con lo que registraste.')}
            </p>
          ) : (
            <ul className="compare-rows">
              {conFranjas.map((b) => {
                const cifras = semana.data?.blocks.find((x) => x.id === b.id);
                const plan = cifras?.plannedMs ?? 0;
                const hecho = cifras?.recordedMs ?? 0;
                const color = colorDeBloque(b.id, b.color);
                return (
                  <li key={b.id} className="compare-row">
                    <span className="dot" style={{ background: color }} aria-hidden="true" />
                    <span className="compare-name">{b.name}</span>
                    <span className="compare-figures tabular">
                      {compacto(hecho)} / {compacto(plan)}
                    </span>
                    <span className="compare-bar" aria-hidden="true">
                      <span
                        style={{ width: `${plan > 0 ? Math.min(1, hecho / plan) * 100 : 0}%`, background: color }}
                      />
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </section>
      {editando !== undefined && (
        <BlockEditor key={editando?.id ?? 'nuevo'} block={editando} onClose={() => setEditando(undefined)} />
      )}
    </div>
  );
}

function WeekGrid({
  bloques,
  hoy,
  editando,
  onEdit,
}: {
  bloques: ScheduleBlock[];
  hoy: number;
  editando: string | undefined;
  onEdit: (b: ScheduleBlock) => void;
}) {
  const [desde, hasta] = horasDeLaRejilla(bloques.flatMap((b) => b.slots));
  const horas = Array.from({ length: hasta - desde + 1 }, (_, i) => desde + i);
  const letras = nombresDeDias('narrow');
  const largos = nombresDeDias('long');
  const alto = (hasta - desde) * PX_POR_HORA;
  return (
    <div className="week-grid" style={{ height: alto + PX_POR_HORA }}>
      <div className="week-grid-scale tabular" aria-hidden="true">
        {horas.map((h) => (
          <span key={h} style={{ top: (h - desde) * PX_POR_HORA + PX_POR_HORA }}>
            {`${String(h).padStart(2, '0')}:00`}
          </span>
        ))}
      </div>
      {letras.map((letra, dia) => (
        <div key={dia} className={dia === hoy ? 'week-grid-day is-today' : 'week-grid-day'}>
          <Tooltip text={largos[dia]}>
            <span className="week-grid-letter">{letra.toLocaleUpperCase(idiomaActual())}</span>
          </Tooltip>
          <div className="week-grid-column" style={{ height: alto }}>
            {bloques.flatMap((b) =>
              b.slots
                .filter((s) => s.day === dia)
                .map((s) => {
                  const Glyph = b.icon ? SPACE_ICON_GLYPHS[b.icon as SpaceIcon] : null;
                  const texto = `${b.name} · ${textoDeMinutos(s.startMinute)}–${textoDeMinutos(s.endMinute)} · ${largos[dia]}`;
                  return (
                    <Tooltip key={s.id} text={texto}>
                      <button
                        type="button"
                        className={editando === b.id ? 'week-grid-slot is-editing' : 'week-grid-slot'}
                        style={{
                          top: (s.startMinute / 60 - desde) * PX_POR_HORA,
                          height: Math.max(14, ((s.endMinute - s.startMinute) / 60) * PX_POR_HORA - 2),
                          // The block's colour marks the slot; its text stays on the surface
                          // colours, readable whatever the colour.
                          ['--slot-color' as string]: colorDeBloque(b.id, b.color),
                        }}
                        aria-label={texto}
                        onClick={() => onEdit(b)}
                      >
                        {Glyph && <Glyph size={ICONO.chico} aria-hidden="true" />}
                        <span>{b.name}</span>
                      </button>
                    </Tooltip>
                  );
                }),
            )}
          </div>
        </div>
      ))}
    </div>
  );
}
