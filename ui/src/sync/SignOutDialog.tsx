// Leaving the account: keep the data on this computer (they go up again at the next
// sign-in) or erase them. Rows not uploaded yet are named, since erasing loses them.

import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useRef, useState } from 'react';
import { t, tn } from '../i18n/translate';
import { textoDeError } from './errors';
import { useSync } from '../account/SyncProvider';

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function SignOutDialog({ open, onOpenChange }: Props) {
  const { signOut, pending } = useSync();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const keepButton = useRef<HTMLButtonElement>(null);

  const leave = async (wipeData: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await signOut(wipeData);
      if (!wipeData) onOpenChange(false);
    } catch (e) {
      setError(textoDeError(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AlertDialog.Root
      open={open}
      onOpenChange={(next) => {
        if (busy) return;
        setError(null);
        onOpenChange(next);
      }}
    >
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-overlay" />
        <AlertDialog.Content
          className="dialog sign-out-dialog"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            keepButton.current?.focus();
          }}
          onEscapeKeyDown={(event) => {
            if (busy) event.preventDefault();
          }}
        >
          <AlertDialog.Title className="dialog-title">{t('¿Cerrar sesión?')}</AlertDialog.Title>
          <AlertDialog.Description className="dialog-body">
            {t('Elige qué hacer con lo que tienes guardado en este equipo.')}
          </AlertDialog.Description>
          <div className="leave-list">
            <button
              ref={keepButton}
              type="button"
              className="leave-button"
              disabled={busy}
              onClick={() => void leave(false)}
            >
              <span className="leave-title">{t('Conservar los datos')}</span>
              <span className="leave-detail">
                {t('Se quedan en este equipo y se vuelven a subir cuando inicies sesión otra vez.')}
              </span>
            </button>
            <button type="button" className="leave-button is-danger" disabled={busy} onClick={() => void leave(true)}>
              <span className="leave-title">{t('Borrar los datos de este equipo')}</span>
              <span className="leave-detail">
                {t(
                  'La app queda como recién instalada. Lo que ya se había subido sigue en el servidor y vuelve al iniciar sesión.',
                )}
              </span>
            </button>
          </div>
          {pending > 0 && (
            <p className="notice is-warning" role="note">
              {tn(pending, 'Tienes 1 cambio sin subir.', 'Tienes {n} cambios sin subir.')}{' '}
              {t(
                'Si borras, esos se pierden: no están en ninguna otra parte. Cancela, sincroniza y vuelve si quieres conservarlos.',
              )}
            </p>
          )}
          {error && (
            <p className="dialog-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <AlertDialog.Cancel className="button" disabled={busy}>
              {t(busy ? 'Cerrando sesión…' : 'Cancelar')}
            </AlertDialog.Cancel>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
