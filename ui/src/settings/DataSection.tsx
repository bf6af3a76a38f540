// The settings section "Datos": the storage card, then the spreadsheet export, the JSON
// backup and the import of a backup, each with the box that tells how it went; then the
// calendar of due dates.

import { DownloadSimple, FileArrowUp, MicrosoftExcelLogo } from '@phosphor-icons/react';
import { useRef, useState } from 'react';
import type { ChangeEvent } from 'react';
import { invoke } from '../bridge';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { exportTasksXlsx, exportText } from '../platform/api';
import { exportRows } from './exportRows';
import { Card, ResultBox, Row, Rows } from './parts';
import type { ResultTone } from './parts';
import { StorageCard } from './StorageCard';
import { CalendarCard } from './CalendarCard';
import '../styles/data.css';

type Action = 'xlsx' | 'json' | 'import';

interface Result {
  tone: ResultTone;
  text: string;
}

/** How long the import's message shows before the interface reloads with the new data. */
const RELOAD_AFTER_MS = 1000;

/** A failed export's text: the host's own when it sent one, else the general one. */
function exportFailure(error: unknown): string {
  const message = error instanceof Error ? error.message.trim() : typeof error === 'string' ? error.trim() : '';
  return message ? t(message) : t('No se pudo exportar.');
}

/** The backup's suggested file name. */
const BACKUP_NAME = 'pluro-datos.json';

export function DataSection() {
  const [busy, setBusy] = useState<Action | null>(null);
  const [result, setResult] = useState<Result | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  async function run(action: Action, work: () => Promise<Result | null>) {
    setBusy(action);
    setResult(null);
    try {
      setResult(await work());
    } finally {
      setBusy(null);
    }
  }

  const exportSpreadsheet = () =>
    run('xlsx', async () => {
      try {
        const [tasks, statuses] = await Promise.all([invoke('listTasks'), invoke('listAllStatuses')]);
        if (tasks.length === 0) return { tone: 'info', text: t('No hay actividades para exportar.') };
        const path = await exportTasksXlsx(exportRows(tasks, statuses, Date.now()));
        return path == null ? null : { tone: 'success', text: `${t('Exportado a')} ${path}` };
      } catch (error) {
        return { tone: 'error', text: exportFailure(error) };
      }
    });

  const exportBackup = () =>
    run('json', async () => {
      try {
        const backup = await invoke('exportBackup');
        if (backup == null) return { tone: 'info', text: t('No hay actividades para exportar.') };
        const path = await exportText(backup, BACKUP_NAME);
        return path == null ? null : { tone: 'success', text: t('Datos exportados en JSON.') };
      } catch (error) {
        return { tone: 'error', text: exportFailure(error) };
      }
    });

  async function importChosen(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared at once, so choosing the same file again is a change too.
    input.value = '';
    if (!file) return;
    await run('import', async () => {
      let text: string;
      try {
        text = await file.text();
      } catch {
        return { tone: 'error', text: t('No se pudo leer el archivo.') };
      }
      try {
        const count = await invoke('importBackup', { text });
        window.setTimeout(() => window.location.reload(), RELOAD_AFTER_MS);
        return { tone: 'success', text: `${t('Importadas')} ${count} ${t('actividades. Recargando la app…')}` };
      } catch (error) {
        console.error('Error importando el respaldo', error);
        return { tone: 'error', text: t('El archivo no es un JSON válido o no se pudo importar.') };
      }
    });
  }

  const button = (action: Action, label: string, busyLabel: string, onClick: () => void) => (
    // Not disabled while busy, only marked so: a disabled button would drop the focus the
    // person left on it when the dialog closed.
    <button
      type="button"
      className="button button-small"
      aria-disabled={busy !== null}
      aria-busy={busy === action}
      onClick={() => busy === null && onClick()}
    >
      {busy === action ? busyLabel : label}
    </button>
  );

  return (
    <div className="settings-section">
      <StorageCard />
      <div>
        <Card
          title={t('Copias y respaldos')}
          subtitle={t('Llévate tus actividades a otra parte, o recupéralas de un respaldo.')}
        >
          <Rows>
            <Row
              lead={<MicrosoftExcelLogo size={ICONO.barra} aria-hidden="true" />}
              title={t('Exportar a Excel')}
              detail={t('Una hoja de cálculo (.xlsx) con todas tus actividades.')}
              trail={button('xlsx', t('Exportar'), t('Exportando…'), () => void exportSpreadsheet())}
            />
            <Row
              lead={<DownloadSimple size={ICONO.barra} aria-hidden="true" />}
              title={t('Respaldo en JSON')}
              detail={t('Todo, tal cual, para volver a importarlo aquí o en otro equipo.')}
              trail={button('json', t('Exportar'), t('Exportando…'), () => void exportBackup())}
            />
            <Row
              lead={<FileArrowUp size={ICONO.barra} aria-hidden="true" />}
              title={t('Importar un respaldo')}
              detail={t('Carga un JSON exportado antes. Se suma a lo que ya tienes, sin borrar nada.')}
              trail={button('import', t('Elegir archivo'), t('Importando…'), () => chooser.current?.click())}
            />
          </Rows>
          <input
            ref={chooser}
            type="file"
            accept=".json,application/json"
            className="visually-hidden"
            tabIndex={-1}
            aria-hidden="true"
            data-testid="import-chooser"
            onChange={(event) => void importChosen(event)}
          />
        </Card>
        {result && <ResultBox tone={result.tone}>{result.text}</ResultBox>}
      </div>
      <CalendarCard />
    </div>
  );
}
