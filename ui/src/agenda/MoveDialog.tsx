// "Mover a otro día": the keyboard's way to put an activity on any day. A modal dialog holds
// the due-date editor over a draft, so browsing the calendar saves nothing until "Mover".
// The focus starts on the activity's day in the grid (arrows move, Enter picks), stays inside
// while the dialog is open, and goes back to the element that opened it when it closes.

import * as Dialog from '@radix-ui/react-dialog';
import { useState } from 'react';
import { DueDateEditor } from '../activities/controls/DueDateEditor';
import { t } from '../i18n/translate';
import type { AgendaEntry } from '../work/agenda/api';

interface Props {
  entry: AgendaEntry;
  now: number;
  /** Gets the focus back on closing, while it is still on the page. */
  volver: HTMLElement | null;
  /** The chosen due moment; called only when it differs from the activity's. */
  onMove: (dueAt: number) => void;
  onClose: () => void;
}

export function MoveDialog({ entry, now, volver, onMove, onClose }: Props) {
  const [borrador, setBorrador] = useState<number | null>(entry.dueAt);
  const cambiado = borrador !== null && borrador !== entry.dueAt;

  return (
    <Dialog.Root open onOpenChange={(abierto) => !abierto && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog agenda-move"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            const root = event.currentTarget as HTMLElement;
            const dia =
              root.querySelector<HTMLElement>('.calendar-day[aria-pressed="true"]') ??
              root.querySelector<HTMLElement>('.calendar-day[tabindex="0"]');
            dia?.focus();
          }}
          onCloseAutoFocus={(event) => {
            if (!volver?.isConnected) return;
            event.preventDefault();
            volver.focus();
          }}
        >
          <Dialog.Title className="dialog-title">{t('Mover a otro día')}</Dialog.Title>
          <Dialog.Description className="agenda-move-text">{entry.text}</Dialog.Description>
          <form
            className="dialog-body"
            onSubmit={(event) => {
              event.preventDefault();
              if (!cambiado) return;
              onMove(borrador);
              onClose();
            }}
          >
            <DueDateEditor dueAt={borrador} now={now} onChange={setBorrador} removable={false} />
            <div className="dialog-actions">
              <Dialog.Close className="button" type="button">
                {t('Cancelar')}
              </Dialog.Close>
              <button type="submit" className="button button-primary" disabled={!cambiado}>
                {t('Mover')}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
