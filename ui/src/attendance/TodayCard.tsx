// Today's card of the attendance page: the state, today's total (ticking while a session is
// open), the pieces or the running session, progress against the schedule and one action.

import { useState } from 'react';
import { formatearFecha, formatearHora } from '../i18n/format';
import { t } from '../i18n/translate';
import type { AttendanceToday } from '../work/attendance/api';
import { marcar } from './actions';
import { duracion, relojCorto } from '../workday/attendance';

export function TodayCard({ hoy, now }: { hoy: AttendanceToday; now: number }) {
  const [ocupado, setOcupado] = useState(false);
  const abierta = hoy.open !== null;
  const piezas = hoy.pieces.map((p) => ({ ...p, end: p.running ? Math.max(p.start, now) : p.end }));
  const total = piezas.reduce((sum, p) => sum + (p.end - p.start), 0);

  let linea: string;
  if (hoy.open) {
    const entrada = hoy.open.checkIn;
    const hora =
      entrada < hoy.from
        ? `${formatearFecha(entrada, { day: 'numeric', month: 'short' }).replace(/\./g, '')}, ${formatearHora(entrada)}`
        : formatearHora(entrada);
    linea = t('Desde las {hora} · sesión {n} de hoy', { hora, n: Math.max(1, piezas.length) });
  } else if (piezas.length === 0) {
    linea = t('Todavía no registras nada hoy.');
  } else {
    linea = piezas.map((p) => `${formatearHora(p.start)} – ${formatearHora(p.end)}`).join(' · ');
  }

  const accion = abierta ? 'Terminar jornada' : total > 0 ? 'Reanudar jornada' : 'Iniciar jornada';
  const pulsar = async () => {
    setOcupado(true);
    await marcar(abierta);
    setOcupado(false);
  };
  const progreso = hoy.plannedMs > 0 ? Math.min(1, total / hoy.plannedMs) : 0;

  return (
    <section className="card attendance-card" aria-labelledby="today-title">
      <header className="attendance-card-head">
        <h2 id="today-title" className="card-title">
          {t('Hoy · {fecha}', { fecha: formatearFecha(now, { weekday: 'long', day: 'numeric', month: 'long' }) })}
        </h2>
        <span className={abierta ? 'pill pill-on' : 'pill'}>{t(abierta ? 'En jornada' : 'Fuera de jornada')}</span>
      </header>
      <div className="attendance-total tabular" aria-live="off">
        {abierta ? relojCorto(total) : duracion(total)}
      </div>
      <p className="attendance-line tabular">{linea}</p>
      {hoy.plannedMs > 0 && (
        <div className="attendance-plan">
          <div
            className="progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progreso * 100)}
            aria-label={t('{hecho} de {plan} de tu horario', { hecho: duracion(total), plan: duracion(hoy.plannedMs) })}
          >
            <span className="progress-fill" style={{ width: `${progreso * 100}%` }} />
          </div>
          <div className="attendance-plan-text">
            <span>
              {t('{hecho} de {plan} de tu horario', { hecho: duracion(total), plan: duracion(hoy.plannedMs) })}
            </span>
            <span className="tabular">{Math.round((total / hoy.plannedMs) * 100)} %</span>
          </div>
        </div>
      )}
      <button
        type="button"
        className={abierta ? 'button attendance-action' : 'button button-primary attendance-action'}
        disabled={ocupado}
        onClick={() => void pulsar()}
      >
        {t(accion)}
      </button>
    </section>
  );
}
