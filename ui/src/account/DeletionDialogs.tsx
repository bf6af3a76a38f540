// The two account dialogs of a deletion that the holder draws over everything. The remote one
// comes when another computer deleted the account: it cannot be dismissed, only answered with
// a data choice. The notice comes once after the reload that follows leaving the account.

import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useRef, useState } from 'react';
import { formatearFecha } from '../i18n/format';
import { t } from '../i18n/translate';
import { textoDeError } from '../account/errors';
import type { AvisoDeBaja } from './deletion';

const FECHA = { day: 'numeric', month: 'long', year: 'numeric' } as const;
const TEXTO_REMOTO =
  'Tu cuenta se eliminará el {fecha}. Se pidió desde otro dispositivo. Si fue un error, inicia sesión para recuperarla.';

export function RemoteDeletionDialog({
  purgeAt,
  leave,
}: {
  purgeAt: number;
  leave: (wipeData: boolean) => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const keep = useRef<HTMLButtonElement>(null);
  const fecha = formatearFecha(purgeAt, FECHA);

  const choose = async (wipeData: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await leave(wipeData); // the interface reloads when it is done
    } catch (e) {
      setError(textoDeError(e));
      setBusy(false);
    }
  };

  return (
    <AlertDialog.Root open>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-overlay" />
        <AlertDialog.Content
          className="dialog"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            keep.current?.focus(); // the choice that loses nothing
          }}
          onEscapeKeyDown={(event) => event.preventDefault()}
        >
          <AlertDialog.Title className="dialog-title">{t('Tu cuenta se va a eliminar')}</AlertDialog.Title>
          <AlertDialog.Description asChild>
            <div className="dialog-body">
              <p>{t(TEXTO_REMOTO, { fecha })}</p>
              <p>{t('Elige qué hacer con lo que tienes guardado en este equipo.')}</p>
            </div>
          </AlertDialog.Description>
          <div className="leave-list">
            <button type="button" className="leave-button is-danger" disabled={busy} onClick={() => void choose(true)}>
              <span className="leave-title">{t('Borrar también de este equipo')}</span>
              <span className="leave-detail">{t('La app queda como recién instalada.')}</span>
            </button>
            <button
              ref={keep}
              type="button"
              className="leave-button"
              disabled={busy}
              onClick={() => void choose(false)}
            >
              <span className="leave-title">{t('Conservar en este equipo, sin cuenta')}</span>
              <span className="leave-detail">
                {t('Seguirás viendo tus datos aquí, pero ya no se sincronizarán ni se borrarán con tu cuenta.')}
              </span>
            </button>
          </div>
          {error && (
            <p className="dialog-error" role="alert">
              {error}
            </p>
          )}
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

export function DeletionNotice({ notice, dismiss }: { notice: AvisoDeBaja; dismiss: () => void }) {
  const fecha = formatearFecha(notice.purgeAt, FECHA);
  return (
    <AlertDialog.Root open onOpenChange={(open) => !open && dismiss()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-overlay" />
        <AlertDialog.Content className="dialog">
          <AlertDialog.Title className="dialog-title">{t('Tu cuenta se va a eliminar')}</AlertDialog.Title>
          <AlertDialog.Description className="dialog-body">
            {notice.desdeOtroEquipo
              ? t(TEXTO_REMOTO, { fecha })
              : t(
                  'Tu cuenta se eliminará el {fecha}. Si cambias de idea, inicia sesión antes de esa fecha para recuperarla.',
                  { fecha },
                )}
          </AlertDialog.Description>
          <div className="dialog-actions">
            <AlertDialog.Action className="button button-primary">{t('Entendido')}</AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
