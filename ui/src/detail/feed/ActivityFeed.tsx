import { PaperPlaneRight } from '@phosphor-icons/react';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { ConfirmDialog } from '../../components/Dialog';
import { TooltipButton } from '../../components/TooltipButton';
import { clave, t } from '../../i18n/translate';
import { queryKeys } from '../../lib/queries';
import { getProfile } from '../../work/profile/api';
import { usePeople } from '../../work/profile/people';
import type { Task } from '../../work/activities/api';
import type { SessionDay } from '../../work/time/api';
import { DetailSection } from '../DetailSection';
import { useAttachmentList } from '../files/useAttachments';
import { buildFeed, feedCount, filterFeed, showAuthors, type FeedFilter } from './events';
import { FeedEventRow } from './FeedEvents';
import { GrowingTextArea, isSendKey } from './GrowingTextArea';
import { NEW_COMMENT, useComments } from './useComments';

const FILTERS: { id: FeedFilter; label: string }[] = [
  { id: 'todo', label: clave('Todo') },
  { id: 'comentarios', label: clave('Comentarios') },
  { id: 'sesiones', label: clave('Sesiones') },
  { id: 'archivos', label: clave('Archivos') },
];

function emptyText(filter: FeedFilter, shared: boolean): string {
  if (filter === 'comentarios') {
    return shared
      ? t('Nada escrito todavía. Lo que escribas aquí lo verá el resto del espacio.')
      : t(
          'Nada escrito todavía. Sirve para dejar constancia de por dónde va esto: lo que probaste, lo que no salió, dónde lo dejaste.',
        );
  }
  if (filter === 'sesiones') return t('Aún no has puesto en marcha el cronómetro en esta actividad.');
  return t('Nada por aquí todavía.');
}

interface Props {
  id: string;
  task: Task;
  now: number;
  sessionDays: readonly SessionDay[];
  onCount: (n: number) => void;
  onLoaded: () => void;
}

/**
 * What happened to the activity, oldest first, with the comment composer at its end. Drawn
 * keyed by the activity, so another activity starts unfiltered with an empty composer.
 */
export function ActivityFeed({ id, task, now, sessionDays, onCount, onLoaded }: Props) {
  const holder = useComments(task);
  const { attachments } = useAttachmentList(task.id);
  const [filter, setFilter] = useState<FeedFilter>('todo');
  const [draft, setDraft] = useState('');
  const [deleting, setDeleting] = useState<string | null>(null);
  const composer = useRef<HTMLDivElement>(null);
  const shared = task.ownerId !== '';

  const events = useMemo(
    () => buildFeed(task, holder.comments, attachments, sessionDays, now),
    [task, holder.comments, attachments, sessionDays, now],
  );
  const shown = filterFeed(events, filter);
  const authors = showAuthors(shared, holder.comments);
  // With authors shown, the user's own comments carry the user's own picture.
  const { data: profile } = useQuery({ queryKey: queryKeys.profile, queryFn: getProfile, enabled: authors });
  // Other people's comments are named from the directory.
  const people = usePeople(authors && holder.comments.some((c) => c.autoria === 'otro'));
  const count = feedCount(events);

  useEffect(() => onCount(count), [count, onCount]);
  useEffect(() => {
    if (holder.loaded) onLoaded();
  }, [holder.loaded, onLoaded]);

  const sending = holder.busy === NEW_COMMENT;
  const send = async () => {
    if (!draft.trim() || sending) return;
    if (filter === 'sesiones' || filter === 'archivos') setFilter('todo');
    if (await holder.write(draft)) {
      setDraft('');
      requestAnimationFrame(() => composer.current?.scrollIntoView({ block: 'nearest' }));
    }
  };

  return (
    <DetailSection
      id={id}
      title={t('Actividad')}
      aside={
        <div className="segmented feed-filter" role="radiogroup" aria-label={t('Filtrar actividad')}>
          {FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              role="radio"
              aria-checked={filter === f.id}
              className="segment"
              onClick={() => setFilter(f.id)}
            >
              {t(f.label)}
            </button>
          ))}
        </div>
      }
    >
      {shown.length === 0 ? (
        <p className="feed-empty">{emptyText(filter, shared)}</p>
      ) : (
        <ol className="feed">
          {shown.map((event) => (
            <FeedEventRow
              key={event.key}
              event={event}
              now={now}
              authors={authors}
              own={profile ? { name: profile.name, avatar: profile.avatar } : null}
              people={people}
              busy={holder.busy}
              onSave={holder.edit}
              onDelete={setDeleting}
            />
          ))}
        </ol>
      )}
      {holder.error && (
        <p className="feed-error" role="alert">
          {t(holder.error)}
        </p>
      )}
      <div className="feed-composer" ref={composer}>
        <GrowingTextArea
          aria-label={t('Escribe un comentario…')}
          placeholder={t('Escribe un comentario…')}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (isSendKey(e)) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <TooltipButton
          tooltip={t('Comentar (⌘↵)')}
          className="button button-primary feed-send"
          disabled={!draft.trim() || sending}
          onClick={() => void send()}
        >
          <PaperPlaneRight aria-hidden="true" />
          {t('Comentar')}
        </TooltipButton>
      </div>
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t('¿Borrar este comentario?')}
        confirmLabel={t('Borrar')}
        danger
        onConfirm={async () => {
          if (deleting) await holder.remove(deleting);
        }}
      >
        <p className="feed-comment-text">{holder.comments.find((c) => c.id === deleting)?.body ?? ''}</p>
      </ConfirmDialog>
    </DetailSection>
  );
}
