// The calendar card of the data section: the due dates as an .ics file for any calendar
// program, and, with an account, a secret address that calendar programs subscribe to. The
// address is shown only when it is made (the service keeps no readable copy), so a lost one is
// replaced, never shown again.

import { CalendarBlank, Rss } from '@phosphor-icons/react';
import { useEffect, useRef, useState } from 'react';
import { ICONO } from '../components/iconSizes';
import { calendarFeed, createCalendarFeed, exportCalendar, removeCalendarFeed } from '../io/api';
import { exportText } from '../platform/api';
import { useSync } from '../account/SyncProvider';
import { t } from '../i18n/translate';
import { Spinner } from '../components/Spinner';
import { Card, ResultBox, Row, Rows } from './parts';
import type { ResultTone } from './parts';

type Result = { tone: ResultTone; text: string } | null;

/** A failure's own text, in the interface's language when the catalogue has it. */
function textoDeError(error: unknown): string {
  return error instanceof Error && error.message ? t(error.message) : '';
}

export function CalendarCard() {
  const sync = useSync();
  const [exporting, setExporting] = useState(false);
  const [exported, setExported] = useState<Result>(null);

  async function exportFile() {
    setExporting(true);
    setExported(null);
    try {
      const text = await exportCalendar();
      if (text === null) {
        setExported({ tone: 'info', text: t('No hay actividades con fecha para exportar.') });
        return;
      }
      const path = await exportText(text, 'pluro-calendario.ics');
      if (path !== null) setExported({ tone: 'success', text: t('Calendario exportado.') });
    } catch (error) {
      setExported({ tone: 'error', text: textoDeError(error) || t('No se pudo exportar.') });
    } finally {
      setExporting(false);
    }
  }

  return (
    <div>
      <Card
        title={t('Calendario')}
        subtitle={t('Tus fechas límite en el programa de calendario que ya usas.')}
        footer={sync.isSignedIn ? undefined : t('Con una cuenta, tu calendario puede suscribirse a tus fechas.')}
      >
        <Rows>
          <Row
            title={t('Exportar el calendario')}
            detail={t('Un archivo .ics con las actividades pendientes que tienen fecha.')}
            lead={<CalendarBlank size={ICONO.barra} aria-hidden="true" />}
            trail={
              // Marked, not disabled, while busy: the focus stays where the person left it.
              <button
                type="button"
                className="button button-small"
                aria-disabled={exporting}
                aria-busy={exporting}
                onClick={() => !exporting && void exportFile()}
              >
                {t(exporting ? 'Exportando…' : 'Exportar')}
              </button>
            }
          />
          {sync.isSignedIn && <FeedRow />}
        </Rows>
      </Card>
      {exported && <ResultBox tone={exported.tone}>{exported.text}</ResultBox>}
    </div>
  );
}

function FeedRow() {
  const [state, setState] = useState<{ exists: boolean } | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    calendarFeed().then(
      (answer) => live && setState({ exists: answer.exists }),
      (error: unknown) => live && setFailure(textoDeError(error) || t('No se pudo conectar con el servidor.')),
    );
    return () => {
      live = false;
    };
  }, []);

  async function run(work: () => Promise<void>) {
    setBusy(true);
    setFailure(null);
    setCopied(false);
    try {
      await work();
    } catch (error) {
      setFailure(textoDeError(error) || t('No se pudo guardar'));
    } finally {
      setBusy(false);
    }
  }

  const create = () =>
    run(async () => {
      const made = await createCalendarFeed();
      setUrl(made.url);
      setState({ exists: true });
    });
  const remove = () =>
    run(async () => {
      await removeCalendarFeed();
      setUrl(null);
      setState({ exists: false });
    });

  async function copy() {
    if (!url) return;
    try {
      await navigator.clipboard.writeText(url);
    } catch {
      // Without clipboard access the selected text can still be copied by hand.
      field.current?.select();
      document.execCommand('copy');
    }
    setCopied(true);
  }

  const exists = state?.exists ?? false;
  return (
    <>
      <Row
        lead={<Rss size={ICONO.barra} aria-hidden="true" />}
        title={t('Suscribirse desde tu calendario')}
        detail={
          exists && !url
            ? t('Ya tienes una dirección activa. Crea una nueva si la perdiste; la anterior dejará de funcionar.')
            : t('Una dirección secreta que tu calendario consulta solo; se actualiza al sincronizar.')
        }
        trail={
          state === null && !failure ? (
            <Spinner />
          ) : (
            <>
              {exists && (
                <button
                  type="button"
                  className="button button-small"
                  aria-disabled={busy}
                  onClick={() => !busy && void remove()}
                >
                  {t('Desactivar')}
                </button>
              )}
              <button
                type="button"
                className="button button-small"
                aria-disabled={busy}
                aria-busy={busy}
                onClick={() => !busy && void create()}
              >
                {t(exists ? 'Crear una nueva' : 'Crear dirección')}
              </button>
            </>
          )
        }
      />
      {url && (
        <div className="calendar-feed-address">
          <div className="calendar-feed-field">
            <input
              ref={field}
              className="text-input"
              readOnly
              value={url}
              aria-label={t('Dirección del calendario')}
              onFocus={(event) => event.currentTarget.select()}
            />
            <button type="button" className="button button-small button-primary" onClick={() => void copy()}>
              {t(copied ? 'Copiada' : 'Copiar')}
            </button>
          </div>
          <p className="row-detail">{t('Guárdala: por seguridad no se vuelve a mostrar.')}</p>
        </div>
      )}
      {failure && (
        <div className="calendar-feed-address">
          <ResultBox tone="error">{failure}</ResultBox>
        </div>
      )}
    </>
  );
}
