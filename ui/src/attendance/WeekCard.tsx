// The week card: one week's total against the previous one, a column per day with planned
// and recorded bars, and the days with their sessions, discarded slips and the prompt to
// repair a forgotten exit.

import { CaretDown, CaretLeft, CaretRight, CaretUp, Warning } from '@phosphor-icons/react';
import { useState } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { formatearHora, nombresDeDias } from '../i18n/format';
import { t } from '../i18n/translate';
import { live, type AttendanceSession, type AttendanceWeek, type WeekDay } from '../work/attendance/api';
import { AdjustExitDialog } from './AdjustExitDialog';
import {
  ALTO_BARRAS,
  altoDeBarra,
  cifraDeColumna,
  comparacion,
  duracion,
  escala,
  finDeSesion,
  nombreDelDia,
  notaDescartadas,
  rangoDeSemana,
} from '../workday/attendance';

interface Props {
  semana: AttendanceWeek | undefined;
  cargando: boolean;
  lunesActual: number;
  lunes: number;
  hoy: string;
  now: number;
  onSemana: (lunes: number) => void;
}

/** The Monday `n` weeks away from `lunes`, at local midnight (a DST change keeps midnight). */
export function otroLunes(lunes: number, n: number): number {
  const d = new Date(lunes);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 7 * n).getTime();
}

export function WeekCard({ semana, cargando, lunesActual, lunes, hoy, now, onSemana }: Props) {
  const [abierto, setAbierto] = useState<string | null>(null);
  const [ajustando, setAjustando] = useState<AttendanceSession | null>(null);
  const cambiar = (n: number) => {
    setAbierto(null);
    onSemana(otroLunes(lunes, n));
  };

  const titulo =
    lunes === lunesActual ? t('Esta semana') : lunes === otroLunes(lunesActual, -1) ? t('Semana pasada') : null;
  const rango = semana ? rangoDeSemana(semana.from, semana.to, now) : '';
  const dias = (semana?.days ?? []).map((d) => ({
    ...d,
    totalMs: live(d.totalMs, d.running, semana!.now, now),
    anomalia: d.anomaly !== null,
  }));
  const total = semana ? live(semana.totalMs, semana.running, semana.now, now) : 0;
  const anterior = semana ? live(semana.previousTotalMs, semana.previousRunning, semana.now, now) : 0;
  const escalaMs = escala(dias);
  const letras = nombresDeDias('narrow');
  const largos = nombresDeDias('long');
  const conSesiones = (d: WeekDay) => d.sessions.length > 0 || d.discarded.length > 0;
  const filas = dias.filter(conSesiones).reverse();
  const visibles = abierto ? filas.filter((d) => d.date === abierto) : filas;

  return (
    <section className="card attendance-card week-card" aria-labelledby="week-title">
      <header className="attendance-card-head">
        <div>
          <h2 id="week-title" className="card-title">
            {titulo ?? rango}
          </h2>
          {titulo && <p className="card-subtitle">{rango}</p>}
        </div>
        <div className="week-nav">
          <IconButton label={t('Semana anterior')} disabled={!semana?.hasPrevious} onClick={() => cambiar(-1)}>
            <CaretLeft size={ICONO.fila} aria-hidden="true" />
          </IconButton>
          <IconButton label={t('Semana siguiente')} disabled={!semana?.hasNext} onClick={() => cambiar(1)}>
            <CaretRight size={ICONO.fila} aria-hidden="true" />
          </IconButton>
        </div>
      </header>
      {!semana ? (
        <p className="attendance-muted">{cargando ? t('Cargando jornadas…') : t('Sin registros esta semana.')}</p>
      ) : (
        <>
          <div className="week-summary">
            <span className="week-total tabular">{duracion(total)}</span>
            <span className="week-compare">{comparacion(total, anterior, semana.firstWeek, semana.reviewCount)}</span>
          </div>
          <div className="week-bars" role="group" aria-label={t('Esta semana')}>
            {dias.map((d, i) => {
              const vacio = !conSesiones(d);
              const esHoy = d.date === hoy;
              const atenuado = abierto !== null && abierto !== d.date;
              return (
                <Tooltip key={d.date} text={`${largos[i]} · ${duracion(d.totalMs)}`}>
                  <button
                    type="button"
                    className={`week-column${atenuado ? ' is-dimmed' : ''}${abierto === d.date ? ' is-open' : ''}`}
                    disabled={vacio}
                    aria-pressed={abierto === d.date}
                    onClick={() => setAbierto(abierto === d.date ? null : d.date)}
                  >
                    <span className="week-figure tabular">{cifraDeColumna(d.totalMs, d.anomalia)}</span>
                    <span className="week-zone" style={{ height: ALTO_BARRAS }}>
                      <span
                        className={`week-bar week-bar-plan${d.plannedMs === 0 ? ' is-empty' : ''}`}
                        style={{ height: altoDeBarra(d.plannedMs, escalaMs) }}
                      />
                      {d.totalMs >= 60_000 && (
                        <span
                          className={`week-bar week-bar-done${d.anomalia ? ' is-anomaly' : ''}`}
                          style={{ height: altoDeBarra(d.totalMs, escalaMs) }}
                        />
                      )}
                    </span>
                    <span className={`week-letter${esHoy && semana.current ? ' is-today' : ''}`}>{letras[i]}</span>
                  </button>
                </Tooltip>
              );
            })}
          </div>
          {filas.length === 0 ? (
            <p className="attendance-muted">{t('Sin registros esta semana.')}</p>
          ) : (
            <ul className="week-days">
              {visibles.map((d) => (
                <DayRow
                  key={d.date}
                  dia={d}
                  total={d.totalMs}
                  hoy={hoy}
                  abiertoDesdeColumna={abierto === d.date}
                  onAjustar={setAjustando}
                />
              ))}
            </ul>
          )}
        </>
      )}
      {ajustando && <AdjustExitDialog key={ajustando.id} session={ajustando} onClose={() => setAjustando(null)} />}
    </section>
  );
}

function DayRow({
  dia,
  total,
  hoy,
  abiertoDesdeColumna,
  onAjustar,
}: {
  dia: WeekDay;
  total: number;
  hoy: string;
  abiertoDesdeColumna: boolean;
  onAjustar: (s: AttendanceSession) => void;
}) {
  const [expandido, setExpandido] = useState(false);
  const abierto = expandido || abiertoDesdeColumna;
  const expandible = dia.sessions.length > 1 || dia.discarded.length > 0;
  let detalle: string;
  if (dia.sessions.length === 0) {
    detalle = notaDescartadas(dia.discarded);
  } else {
    const ultima = dia.sessions[dia.sessions.length - 1];
    detalle = `${formatearHora(dia.sessions[0].checkIn)} – ${finDeSesion(ultima, dia)}`;
    if (dia.sessions.length > 1) detalle += ` · ${t('{n} sesiones', { n: dia.sessions.length })}`;
  }
  const cabecera = (
    <>
      <span className="day-name">{nombreDelDia(dia.date, hoy)}</span>
      <span className="day-detail tabular">{detalle}</span>
      <span className="day-total tabular">{duracion(total)}</span>
    </>
  );
  return (
    <li className="day-row">
      {expandible ? (
        <button type="button" className="day-head" aria-expanded={abierto} onClick={() => setExpandido(!expandido)}>
          {cabecera}
          {abierto ? (
            <CaretUp size={ICONO.chico} aria-hidden="true" />
          ) : (
            <CaretDown size={ICONO.chico} aria-hidden="true" />
          )}
        </button>
      ) : (
        <div className="day-head">{cabecera}</div>
      )}
      {abierto && expandible && (
        <ul className="day-sessions">
          {dia.sessions.map((s) => (
            <li key={s.id} className={s.anomalous ? 'day-session is-anomaly' : 'day-session'}>
              <span className="tabular">
                {formatearHora(s.checkIn)} – {finDeSesion(s, dia)}
              </span>
              <span className="tabular">
                {s.anomalous && <Warning size={ICONO.chico} aria-hidden="true" />} {duracion(s.durationMs)}
              </span>
            </li>
          ))}
          {dia.sessions.length > 0 && dia.discarded.length > 0 && (
            <li className="day-session is-muted">{notaDescartadas(dia.discarded)}</li>
          )}
        </ul>
      )}
      {dia.anomaly && (
        <div className="day-anomaly" role="note">
          <Warning size={ICONO.fila} aria-hidden="true" />
          <span>
            {t('Duró {duracion}. ¿Olvidaste marcar la salida?', { duracion: duracion(dia.anomaly.durationMs) })}
          </span>
          <button type="button" className="button button-small" onClick={() => onAjustar(dia.anomaly!)}>
            {t('Ajustar salida')}
          </button>
        </div>
      )}
    </li>
  );
}
