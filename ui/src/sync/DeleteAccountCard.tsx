// The account section's last card: deleting the account, behind a dialog that says what goes,
// asks what to do with the data on this computer and wants the confirmation word typed.

import * as Dialog from '@radix-ui/react-dialog';
import { useRef, useState, type FormEvent } from 'react';
import { codigoDe } from '../bridge/failure';
import { OptionGroup } from '../components/OptionGroup';
import { Spinner } from '../components/Spinner';
import { t } from '../i18n/translate';
import { useSync } from '../account/SyncProvider';
import { textoDeError } from './errors';
import { palabraConfirmada } from './rules';

type Eleccion = 'erase' | 'keep';

export function DeleteAccountCard() {
  const [open, setOpen] = useState(false);
  return (
    <section className="card" aria-labelledby="delete-account-title">
      <header className="card-header settings-card-header">
        <div className="settings-card-heading">
          <h2 className="card-title" id="delete-account-title">
            {t('Eliminar cuenta')}
          </h2>
          <p className="card-subtitle">
            {t('Borra tu cuenta y todo lo que tienes en Pluro. Durante 30 días puedes recuperarla iniciando sesión.')}
          </p>
        </div>
        <div className="settings-card-action">
          <button type="button" className="button button-danger" onClick={() => setOpen(true)}>
            {t('Eliminar cuenta…')}
          </button>
        </div>
      </header>
      {open && <DeleteAccountDialog onClose={() => setOpen(false)} />}
    </section>
  );
}

function DeleteAccountDialog({ onClose }: { onClose: () => void }) {
  const { deleteAccount } = useSync();
  const [eleccion, setEleccion] = useState<Eleccion>('erase');
  const [escrito, setEscrito] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const palabra = t('ELIMINAR');
  const wordField = useRef<HTMLInputElement>(null);
  const listo = palabraConfirmada(escrito, palabra);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!listo || busy) return;
    setBusy(true);
    setError(null);
    try {
      await deleteAccount(eleccion === 'erase'); // the interface reloads when it is done
    } catch (e) {
      setError(
        codigoDe(e) === 'service_unreachable' ? t('No hay conexión. Tu cuenta no se ha eliminado.') : textoDeError(e),
      );
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(next) => !next && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog delete-account-dialog"
          aria-describedby={undefined}
          onEscapeKeyDown={(event) => {
            if (busy) event.preventDefault();
          }}
          onPointerDownOutside={(event) => event.preventDefault()}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            wordField.current?.focus();
          }}
        >
          <form onSubmit={(e) => void submit(e)} noValidate>
            <Dialog.Title className="dialog-title">{t('Eliminar tu cuenta')}</Dialog.Title>
            <ul className="dialog-body delete-account-points">
              <li>
                {t(
                  'Tu cuenta y todo lo que tienes en Pluro se borrarán en 30 días: espacios, actividades, notas, adjuntos, horario y ajustes.',
                )}
              </li>
              <li>{t('Los espacios que compartes dejarán de estar disponibles para las personas que invitaste.')}</li>
              <li>{t('Lo que escribiste en espacios de otras personas se queda en esos espacios, sin tu nombre.')}</li>
              <li>{t('Durante esos 30 días puedes recuperarla iniciando sesión. Después, no hay vuelta atrás.')}</li>
            </ul>
            <OptionGroup
              legend={t('Qué hacer con los datos de este equipo')}
              value={eleccion}
              onChange={setEleccion}
              disabled={busy}
              options={[
                {
                  value: 'erase',
                  title: t('Borrar también de este equipo'),
                  detail: t('La app queda como recién instalada.'),
                  danger: true,
                },
                {
                  value: 'keep',
                  title: t('Conservar en este equipo, sin cuenta'),
                  detail: t(
                    'Seguirás viendo tus datos aquí, pero ya no se sincronizarán ni se borrarán con tu cuenta.',
                  ),
                },
              ]}
            />
            <label className="field delete-account-word">
              <span className="field-label">{t('Escribe {palabra} para confirmar', { palabra })}</span>
              <input
                ref={wordField}
                className="text-input"
                autoComplete="off"
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                value={escrito}
                disabled={busy}
                onChange={(e) => setEscrito(e.target.value)}
              />
            </label>
            {error && (
              <p className="dialog-error" role="alert">
                {error}
              </p>
            )}
            <div className="dialog-actions">
              <Dialog.Close className="button" type="button" disabled={busy}>
                {t('Cancelar')}
              </Dialog.Close>
              <button type="submit" className="button button-danger" disabled={!listo || busy}>
                {busy && <Spinner />}
                {t(busy ? 'Eliminando…' : 'Eliminar cuenta')}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
