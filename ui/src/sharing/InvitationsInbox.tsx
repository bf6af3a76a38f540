// The invitations this account received, in the sidebar's spaces group: read at once and
// every 60 seconds while signed in, and whenever the core says they changed. One card per
// invitation with accept and decline; while one answer is on its way every button waits.
// Accepting answers after the following sync, so the new space is listed when the card goes.

import { Check, X } from '@phosphor-icons/react';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { listen } from '../bridge';
import { useSync } from '../account/SyncProvider';
import { Avatar } from '../components/Avatar';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { queryClient } from '../lib/queries';
import { textoDeError } from '../account/errors';
import { acceptInvite, listInvites, rejectInvite, type ReceivedInvite } from '../work/sharing/api';

const POLL_MS = 60_000;
const NONE: ReceivedInvite[] = [];

// The list belongs to whoever is signed in: a new session never shows the last one's.
const invitesKey = (userId: string | null) => ['invites', userId ?? ''] as const;

export function InvitationsInbox() {
  const { isSignedIn, userId } = useSync();
  const { data: invites = NONE, refetch } = useQuery({
    queryKey: invitesKey(userId),
    queryFn: listInvites,
    enabled: isSignedIn,
    refetchInterval: POLL_MS,
    // A failed read keeps the last list; the next round tries again.
    retry: false,
  });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  useEffect(() => {
    if (!isSignedIn) return undefined;
    return listen('invites-changed', () => void queryClient.invalidateQueries({ queryKey: invitesKey(userId) }));
  }, [isSignedIn, userId]);

  const answer = async (invite: ReceivedInvite, accept: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await (accept ? acceptInvite(invite.id) : rejectInvite(invite.id));
      queryClient.setQueryData<ReceivedInvite[]>(invitesKey(userId), (list) =>
        (list ?? []).filter((i) => i.id !== invite.id),
      );
    } catch (failure) {
      if (live.current) setError(textoDeError(failure));
      // Read again at once, which also starts the 60-second wait afresh.
      void refetch();
    } finally {
      if (live.current) setBusy(false);
    }
  };

  if (!isSignedIn || (invites.length === 0 && !error)) return null;
  return (
    <section className="invites" aria-labelledby="invites-title">
      {invites.length > 0 && (
        <>
          <h3 className="invites-title" id="invites-title">
            {t('Invitaciones')}
          </h3>
          <ul className="invites-list">
            {invites.map((invite) => (
              <li key={invite.id} className="invite-card">
                <Avatar nombre={invite.from.name} src={invite.from.avatar} size="sm" />
                <div className="invite-text">
                  <strong className="invite-space">{invite.spaceName}</strong>
                  <span className="invite-from">{invite.from.name} te invitó a colaborar</span>
                </div>
                <IconButton
                  className="invite-action"
                  label={t('Aceptar la invitación a {espacio}', { espacio: invite.spaceName })}
                  tooltip={t('Aceptar')}
                  disabled={busy}
                  onClick={() => void answer(invite, true)}
                >
                  <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
                </IconButton>
                <IconButton
                  className="invite-action is-danger"
                  label={t('Rechazar la invitación a {espacio}', { espacio: invite.spaceName })}
                  tooltip={t('Rechazar')}
                  disabled={busy}
                  onClick={() => void answer(invite, false)}
                >
                  <X size={ICONO.fila} weight="bold" aria-hidden="true" />
                </IconButton>
              </li>
            ))}
          </ul>
        </>
      )}
      {error && (
        <p className="invites-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
