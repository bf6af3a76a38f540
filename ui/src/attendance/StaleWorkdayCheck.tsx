// The stale-workday check, mounted by the shell beside every page: a session left open past
// midnight must be closed before anything else. The dialog cannot be dismissed; it proposes
// the last activity of that day (asked once per stale session) or the check-in time.

import * as Dialog from '@radix-ui/react-dialog';
import { TimeInput } from '../components/TimeInput';
import { useEffect, useState } from 'react';
import { formatearFechaLarga, formatearHora } from '../i18n/format';
import { t } from '../i18n/translate';
import { useNow } from '../lib/useNow';
import { resolveStaleSession, suggestStaleCheckOut, type AttendanceSession } from '../work/attendance/api';
import { minutosDeTexto, textoDeMinutos } from '../workday/schedule';
import { localDate, useAttendanceToday } from '../workday/data';
import '../styles/attendance.css';

export function StaleWorkdayCheck() {
  const now = useNow(true);
  const { data } = useAttendanceToday(localDate(now));
  const stale = data?.stale ?? null;
  if (!stale) return null;
  return <StaleDialog key={stale.id} session={stale} />;
}

function minutoDelDia(momento: number): number {
  const d = new Date(momento);
  return d.getHours() * 60 + d.getMinutes();
}

function StaleDialog({ session }: { session: AttendanceSession }) {
  const [hora, setHora] = useState(() => textoDeMinutos(minutoDelDia(session.checkIn)));
  const [guardando, setGuardando] = useState(false);

  // The suggestion is asked for once per stale session (this dialog is keyed by it).
  useEffect(() => {
    let vigente = true;
    suggestStaleCheckOut().then(
      (sugerencia) => {
        if (vigente && sugerencia !== null) setHora(textoDeMinutos(minutoDelDia(sugerencia)));
      },
      (error: unknown) => console.error('Error proponiendo la salida', error),
    );
    return () => {
      vigente = false;
    };
  }, []);

  const guardar = async () => {
    const minutos = minutosDeTexto(hora);
    if (minutos === null || guardando) return;
    const entrada = new Date(session.checkIn);
    const salida = new Date(
      entrada.getFullYear(),
      entrada.getMonth(),
      entrada.getDate(),
      Math.floor(minutos / 60),
      minutos % 60,
    );
    setGuardando(true);
    try {
      await resolveStaleSession(salida.getTime());
    } catch (error) {
      console.error('Error cerrando la jornada', error);
      setGuardando(false);
    }
  };

  return (
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog stale-dialog"
          onEscapeKeyDown={(e) => e.preventDefault()}
          onPointerDownOutside={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
        >
          <Dialog.Title className="dialog-title">{t('Dejaste una jornada abierta')}</Dialog.Title>
          <form
            className="dialog-body"
            onSubmit={(e) => {
              e.preventDefault();
              void guardar();
            }}
          >
            <Dialog.Description>
              {t('Entraste el {dia} a las {hora} y no registraste la salida.', {
                dia: formatearFechaLarga(session.checkIn),
                hora: formatearHora(session.checkIn),
              })}{' '}
              {t('¿A qué hora terminaste?')}
            </Dialog.Description>
            <label className="field">
              <span className="field-label">{t('Hora de salida')}</span>
              <TimeInput
                className="text-input tabular"
                value={hora}
                // The only field of a dialog that exists to ask for it.
                autoFocus
                onValue={setHora}
              />
            </label>
            <p className="field-hint">{t('Propuesta a partir de tu última actividad registrada ese día.')}</p>
            <div className="dialog-actions">
              <button type="submit" className="button button-primary" disabled={guardando}>
                {t(guardando ? 'Guardando…' : 'Cerrar jornada')}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
