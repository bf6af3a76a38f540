// The sharing dialog of one space. The owner invites by e-mail, sees who is in and who has
// not answered yet, takes people out and withdraws invitations; a member sees the same list
// and may leave. The member list is read on open and after every action (which also fills the
// people directory); the owner's invitation form is there before the list arrives. While an
// action runs the whole dialog waits and Escape does nothing.

import * as Dialog from '@radix-ui/react-dialog';
import { Clock, SignOut, UserMinus, X } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { useSync } from '../account/SyncProvider';
import { Avatar } from '../components/Avatar';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { textoDeError } from '../account/errors';
import {
  inviteToSpace,
  leaveSpace,
  removeMember,
  spaceMembers,
  withdrawInvite,
  type SharedPerson,
  type SpaceMembers,
} from '../work/sharing/api';

export interface SharedSpace {
  id: string;
  /** '' for the user's own space. */
  ownerId: string;
  name: string;
}

interface Props {
  space: SharedSpace;
  onClose: () => void;
}

function PersonRow({
  person,
  detail,
  you,
  action,
}: {
  person: SharedPerson;
  detail: string;
  you: boolean;
  action?: React.ReactNode;
}) {
  return (
    <li className="share-row">
      <Avatar nombre={person.name} src={person.avatar} size="row" />
      <div className="share-row-text">
        <span className="share-row-name">
          {person.name}
          {you && <span className="share-row-you"> {t('(tú)')}</span>}
        </span>
        <span className="share-row-detail">{detail}</span>
      </div>
      {action}
    </li>
  );
}

export function SharingDialog({ space, onClose }: Props) {
  const { userId } = useSync();
  const ref = { spaceId: space.id, ownerId: space.ownerId };
  const [members, setMembers] = useState<SpaceMembers | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const load = useCallback(async () => {
    const answer = await spaceMembers({ spaceId: space.id, ownerId: space.ownerId });
    if (live.current) setMembers(answer);
  }, [space.id, space.ownerId]);

  useEffect(() => {
    load().catch((failure: unknown) => live.current && setError(textoDeError(failure)));
  }, [load]);

  const isOwner = members?.isOwner ?? space.ownerId === '';

  // Every action: the dialog waits, the last error and note go, and the list is read again
  // after a success. Answers whether it succeeded.
  const act = async (work: () => Promise<unknown>, reload = true): Promise<boolean> => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      await work();
      if (reload) await load();
      return true;
    } catch (failure) {
      if (live.current) setError(textoDeError(failure));
      return false;
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const invite = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!address) return;
    const sent = await act(() => inviteToSpace(space.id, address));
    if (sent && live.current) {
      setEmail('');
      setNote('Invitación enviada a ' + address + '. Le aparecerá en Pluro cuando entre con esa cuenta.');
    }
  };

  const remove = (person: SharedPerson) => {
    if (!window.confirm('¿Sacar a ' + person.name + ' del espacio?')) return;
    void act(() => removeMember(ref, person.userId));
  };

  const leave = async () => {
    if (
      !window.confirm(
        '¿Salir de "' + space.name + '"? Dejarás de verlo en este equipo. Lo que hiciste se queda en el espacio.',
      )
    )
      return;
    if (await act(() => leaveSpace(ref), false)) onClose();
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog share-dialog"
          aria-busy={busy}
          onEscapeKeyDown={(event) => {
            if (busy) event.preventDefault();
          }}
          onPointerDownOutside={(event) => {
            if (busy) event.preventDefault();
          }}
        >
          <Dialog.Title className="dialog-title">{space.name}</Dialog.Title>
          <Dialog.Description className="dialog-body">
            {isOwner
              ? t('Quien esté aquí puede agregar actividades y cambiar estados.')
              : t('Este espacio te lo comparten. Puedes trabajar en él, pero no invitar ni renombrarlo.')}
          </Dialog.Description>

          {isOwner && (
            <form className="share-form" onSubmit={(event) => void invite(event)}>
              <input
                className="text-input"
                type="email"
                autoComplete="off"
                placeholder={t('nombre@ejemplo.com')}
                aria-label={t('Correo de quien quieres invitar')}
                value={email}
                disabled={busy}
                onChange={(event) => setEmail(event.target.value)}
              />
              <button type="submit" className="button button-primary" disabled={busy || !email.trim()}>
                {t('Invitar')}
              </button>
            </form>
          )}
          {note && (
            <p className="share-note" role="status">
              {note}
            </p>
          )}

          {members === null && !error && <p className="share-loading">{t('Cargando…')}</p>}
          {members && (
            <ul className="share-list" aria-label={t('Quién colabora')}>
              <PersonRow person={members.owner} detail={t('Dueño')} you={members.owner.userId === userId} />
              {members.members.map((member) => (
                <PersonRow
                  key={member.userId}
                  person={member}
                  detail={member.displayName.trim() ? member.email : t('Puede editar')}
                  you={member.userId === userId}
                  action={
                    isOwner && (
                      <IconButton
                        className="share-action"
                        label={t('Sacar del espacio')}
                        disabled={busy}
                        onClick={() => remove(member)}
                      >
                        <UserMinus size={ICONO.fila} aria-hidden="true" />
                      </IconButton>
                    )
                  }
                />
              ))}
              {members.invites.map((pending) => (
                <li key={pending.id} className="share-row">
                  <span className="share-pending" aria-hidden="true">
                    <Clock size={ICONO.fila} />
                  </span>
                  <div className="share-row-text">
                    <span className="share-row-name">{pending.email}</span>
                    <span className="share-row-detail">{t('Invitación sin contestar')}</span>
                  </div>
                  <IconButton
                    className="share-action"
                    label={t('Retirar la invitación')}
                    disabled={busy}
                    onClick={() => void act(() => withdrawInvite(pending.id))}
                  >
                    <X size={ICONO.fila} aria-hidden="true" />
                  </IconButton>
                </li>
              ))}
            </ul>
          )}
          {members && isOwner && members.members.length === 0 && (
            <p className="share-empty">{t('Todavía no compartes este espacio con nadie.')}</p>
          )}

          {members && !isOwner && (
            <div className="leave-list">
              <button type="button" className="leave-button is-danger" disabled={busy} onClick={() => void leave()}>
                <span className="leave-title">
                  <SignOut size={ICONO.fila} aria-hidden="true" /> {t('Salir del espacio')}
                </span>
                <span className="leave-detail">
                  {t('Se borra de este equipo. Las actividades siguen ahí para el resto.')}
                </span>
              </button>
            </div>
          )}

          {error && (
            <p className="dialog-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <Dialog.Close className="button" disabled={busy}>
              {t('Cerrar')}
            </Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
