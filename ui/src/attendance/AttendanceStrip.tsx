// The attendance half of the home strip: the workday clock (the open session from its
// check-in, else today's summed sessions), its context and the one button.

import { Link } from 'react-router-dom';
import { formatearFechaLarga, formatearHora } from '../i18n/format';
import { t, tn } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { hhmmss } from '../work/time/clock';
import { marcar } from './actions';
import { localDate, useAttendanceToday } from '../workday/data';
import { useState } from 'react';
import '../styles/attendance.css';

export function AttendanceStrip() {
  const now = useNow(true);
  const { data } = useAttendanceToday(localDate(now));
  const [ocupado, setOcupado] = useState(false);
  const abierta = data?.open ?? null;
  const cuenta = data?.sessionCount ?? 0;
  const reloj = abierta ? hhmmss(now - abierta.checkIn) : cuenta > 0 ? hhmmss(data!.checkedInMs) : '--:--:--';
  const contexto = abierta
    ? t('En curso · desde {hora}', { hora: formatearHora(abierta.checkIn) })
    : cuenta > 0
      ? tn(cuenta, '1 sesión hoy', '{n} sesiones hoy')
      : t('Sin registrar');
  const accion = abierta ? 'Marcar salida' : cuenta > 0 ? 'Nueva sesión' : 'Marcar entrada';
  const pulsar = async () => {
    if (ocupado) return;
    setOcupado(true);
    await marcar(abierta !== null);
    setOcupado(false);
  };
  return (
    <section className="strip-half attendance-strip" aria-labelledby="strip-attendance-title">
      <div className="strip-text">
        <Link id="strip-attendance-title" to="/jornada" className="strip-label">
          {t('Jornada')}
        </Link>
        <span className="strip-clock tabular">{reloj}</span>
        <span className="strip-context">{contexto}</span>
        {data?.stale && (
          // A fixed Spanish fragment followed by the date, in both languages.
          <span className="strip-note">{`Abierta desde el ${formatearFechaLarga(data.stale.checkIn)}.`}</span>
        )}
      </div>
      <button
        type="button"
        className={abierta ? 'button' : 'button button-primary'}
        // Busy, the button stays focusable (a disabled one would drop the focus to the page).
        disabled={data === undefined}
        aria-disabled={ocupado || undefined}
        onClick={() => void pulsar()}
      >
        {t(accion)}
      </button>
    </section>
  );
}

/** The home header's badge while a workday session is open. */
export function SessionBadge() {
  const now = useNow(false);
  const { data } = useAttendanceToday(localDate(now));
  if (data?.open == null) return null;
  return <span className="pill pill-on home-badge">{t('Sesión en curso')}</span>;
}
