// "Ajustar salida": moves a closed session's exit earlier, starting from the core's proposal
// (the day's last activity, else the schedule, else eight hours). The field cannot go before
// the check-in plus a minute nor after the current exit.

import * as Dialog from '@radix-ui/react-dialog';
import { useEffect, useState } from 'react';
import { formatearFecha, formatearHora } from '../i18n/format';
import { t } from '../i18n/translate';
import { adjustCheckOut, proposeCheckOut, type AttendanceSession, type ExitProposal } from '../work/attendance/api';

const MINUTO = 60_000;

/** An instant as the value of a datetime-local field (local time, minutes). */
export function valorLocal(momento: number): string {
  const d = new Date(momento);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The instant of a datetime-local value, or null when it cannot be read. */
export function leerValorLocal(valor: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(valor);
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]);
  return Number.isNaN(d.getTime()) ? null : d.getTime();
}

interface Props {
  /** A closed session; the dialog is mounted afresh for each one. */
  session: AttendanceSession;
  onClose: () => void;
}

export function AdjustExitDialog({ session, onClose }: Props) {
  const [propuesta, setPropuesta] = useState<ExitProposal | null>(null);
  const [valor, setValor] = useState('');
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let vigente = true;
    proposeCheckOut(session.id).then(
      (p) => {
        if (!vigente) return;
        setPropuesta(p);
        setValor(valorLocal(p.at));
      },
      (e: unknown) => {
        if (!vigente) return;
        console.error('Error proponiendo la salida', e);
        setValor(session.checkOut !== null ? valorLocal(session.checkOut) : '');
      },
    );
    return () => {
      vigente = false;
    };
  }, [session]);

  if (session.checkOut === null) return null;
  const minimo = session.checkIn + MINUTO;
  const maximo = session.checkOut;

  const guardar = async () => {
    const momento = leerValorLocal(valor);
    if (momento === null || guardando) return;
    setGuardando(true);
    setError(null);
    try {
      await adjustCheckOut(session.id, Math.min(maximo, Math.max(minimo, momento)));
      onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setGuardando(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(abierto) => !abierto && !guardando && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog" aria-describedby="adjust-exit-hint">
          <Dialog.Title className="dialog-title">{t('Ajustar salida')}</Dialog.Title>
          <form
            className="dialog-body adjust-exit"
            onSubmit={(e) => {
              e.preventDefault();
              void guardar();
            }}
          >
            <div className="field">
              <span className="field-label">{t('Entrada')}</span>
              <span className="tabular">
                {formatearFecha(session.checkIn, { day: 'numeric', month: 'short' }).replace(/\./g, '')},{' '}
                {formatearHora(session.checkIn)}
              </span>
            </div>
            <label className="field">
              <span className="field-label">{t('Salida')}</span>
              <input
                className="text-input tabular"
                type="datetime-local"
                value={valor}
                min={valorLocal(minimo)}
                max={valorLocal(maximo)}
                onChange={(e) => setValor(e.target.value)}
              />
            </label>
            <p id="adjust-exit-hint" className="field-hint">
              {propuesta &&
                (propuesta.fromActivity
                  ? t('Te proponemos las {hora}: tu última actividad de ese día.', {
                      hora: formatearHora(propuesta.at),
                    })
                  : t('Te proponemos una hora según tu horario. Corrígela si no es.'))}
            </p>
            {error && (
              <p className="dialog-error" role="alert">
                {t(error)}
              </p>
            )}
            <div className="dialog-actions">
              <button type="button" className="button" disabled={guardando} onClick={onClose}>
                {t('Cancelar')}
              </button>
              <button type="submit" className="button button-primary" disabled={guardando || !valor}>
                {t(guardando ? 'Guardando…' : 'Guardar')}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
