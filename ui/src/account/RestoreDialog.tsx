// Offered when a sign-in met an account that waits for its deletion: restore it, or leave
// it as it is. A failed restore shows its text in the sign-in forms, through the holder.

import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useRef, useState } from 'react';
import { formatearFecha } from '../i18n/format';
import { t } from '../i18n/translate';
import { Spinner } from '../components/Spinner';

/** Drawn by the session holder, which lends it its two operations. */
export function RestoreDialog({
  purgeAt,
  restoreAccount,
  cancelRestore,
}: {
  purgeAt: number;
  restoreAccount: () => Promise<unknown>;
  cancelRestore: () => Promise<unknown>;
}) {
  const [busy, setBusy] = useState(false);
  const restoreButton = useRef<HTMLButtonElement>(null);
  const fecha = formatearFecha(purgeAt, { day: 'numeric', month: 'long', year: 'numeric' });

  const restore = async () => {
    setBusy(true);
    try {
      await restoreAccount();
    } catch {
      /* the holder's error says what happened */
    } finally {
      setBusy(false);
    }
  };

  return (
    <AlertDialog.Root open onOpenChange={(open) => !open && !busy && void cancelRestore()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-overlay" />
        <AlertDialog.Content
          className="dialog"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            restoreButton.current?.focus();
          }}
          onEscapeKeyDown={(event) => {
            if (busy) event.preventDefault();
          }}
        >
          <AlertDialog.Title className="dialog-title">{t('Tu cuenta se va a eliminar')}</AlertDialog.Title>
          <AlertDialog.Description className="dialog-body">
            {t('Pediste eliminarla. Se borrará del todo el {fecha}. ¿Quieres recuperarla?', { fecha })}
          </AlertDialog.Description>
          <div className="dialog-actions">
            <AlertDialog.Cancel className="button" disabled={busy}>
              {t('Cancelar')}
            </AlertDialog.Cancel>
            <button
              type="button"
              className="button button-primary"
              ref={restoreButton}
              disabled={busy}
              onClick={() => void restore()}
            >
              {busy && <Spinner />}
              {t(busy ? 'Recuperando…' : 'Recuperar cuenta')}
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
