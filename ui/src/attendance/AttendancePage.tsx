// The attendance page (/jornada): today's card and today's schedule on the left, the week on
// the right (one column on narrow windows). It redraws every second so running totals tick.

import { CalendarBlank } from '@phosphor-icons/react';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ICONO } from '../components/iconSizes';
import { inicioDeSemana } from '../i18n/format';
import { t } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { TodaySchedule } from './TodaySchedule';
import type { AttendanceToday } from '../work/attendance/api';
import { localDate, useAttendanceToday, useAttendanceWeek } from '../workday/data';
import { TodayCard } from './TodayCard';
import { WeekCard } from './WeekCard';
import '../styles/attendance.css';

/** What a failed load leaves: an empty day. */
function sinJornada(now: number): AttendanceToday {
  const desde = new Date(now);
  desde.setHours(0, 0, 0, 0);
  const hasta = new Date(desde.getFullYear(), desde.getMonth(), desde.getDate() + 1);
  return {
    now,
    date: localDate(now),
    from: desde.getTime(),
    to: hasta.getTime(),
    open: null,
    stale: null,
    sessionCount: 0,
    checkedInMs: 0,
    pieces: [],
    piecesMs: 0,
    plannedMs: 0,
  };
}

export function AttendancePage() {
  const now = useNow(true);
  const hoy = localDate(now);
  const lunesActual = inicioDeSemana(new Date(now)).getTime();
  const [elegido, setElegido] = useState<number | null>(null);
  const lunes = elegido ?? lunesActual;
  const jornada = useAttendanceToday(hoy);
  const semana = useAttendanceWeek(lunes, hoy);
  const navigate = useNavigate();

  return (
    <div className="attendance-page">
      <header className="attendance-header">
        <div>
          <h1 className="attendance-title">{t('Jornada')}</h1>
          <p className="attendance-subtitle">{t('Lo que registras, hoy y semana a semana')}</p>
        </div>
        <button type="button" className="button" onClick={() => navigate('/configuracion/horario')}>
          <CalendarBlank size={ICONO.fila} aria-hidden="true" />
          {t('Horario')}
        </button>
      </header>
      {jornada.isPending ? (
        <p className="page-loading">{t('Cargando jornadas…')}</p>
      ) : (
        <div className="attendance-layout">
          <div className="attendance-column">
            <TodayCard hoy={jornada.data ?? sinJornada(now)} now={now} />
            <TodaySchedule hoy={hoy} now={now} jornada={jornada.data} />
          </div>
          <WeekCard
            semana={semana.data}
            cargando={semana.isPending}
            lunesActual={lunesActual}
            lunes={lunes}
            hoy={hoy}
            now={now}
            onSemana={(n) => setElegido(n === lunesActual ? null : n)}
          />
        </div>
      )}
    </div>
  );
}
