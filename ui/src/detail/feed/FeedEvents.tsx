import { CaretDown, ChatText, CheckCircle, Paperclip, PencilSimple, Plus, Timer, Trash } from '@phosphor-icons/react';
import { useId, useState, type ReactNode } from 'react';
import { Avatar } from '../../components/Avatar';
import { IconButton } from '../../components/IconButton';
import { formatearFecha, formatearHora, tiempoRelativo } from '../../i18n/format';
import { t, tn } from '../../i18n/translate';
import type { Comment } from '../../work/activities/api';
import type { PeopleDirectory } from '../../work/profile/api';
import { commentAuthor } from '../../work/profile/people';
import { hhmmss } from '../../work/time/clock';
import type { SessionDay } from '../../work/time/api';
import { dayKey, durationLabel } from '../rules';
import type { FeedEvent } from './events';
import { GrowingTextArea, isSendKey } from './GrowingTextArea';
import { commentPieces } from './commentLinks';

/** Who wrote a comment, as the feed names them; other people by the directory's name when it has one. */
export function authorLabel(comment: Pick<Comment, 'autoria' | 'createdBy'>, people: PeopleDirectory = {}): string {
  if (comment.autoria === 'propio') return t('Tú');
  if (comment.autoria === 'ausente') return t('Alguien que ya no está en Pluro');
  return commentAuthor(comment, people)?.name ?? t('Otra persona');
}

/** "Hoy", "Ayer", or the short weekday, day and short month of a YYYY-MM-DD key. */
export function dayLabel(key: string, now: number): string {
  const [y, m, d] = key.split('-').map(Number);
  const date = new Date(y, m - 1, d);
  if (key === dayKey(now)) return t('Hoy');
  const today = new Date(now);
  if (key === dayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1).getTime())) return t('Ayer');
  return formatearFecha(date, { weekday: 'short', day: 'numeric', month: 'short' });
}

function Row({
  glyph,
  children,
  kind,
  avatar,
}: {
  glyph: ReactNode;
  children: ReactNode;
  kind: string;
  avatar?: boolean;
}) {
  return (
    <li className={`feed-event feed-${kind}`}>
      <span className={avatar ? 'feed-glyph is-avatar' : 'feed-glyph'} aria-hidden="true">
        {glyph}
      </span>
      <div className="feed-body">{children}</div>
    </li>
  );
}

function SessionsDay({ day, now }: { day: SessionDay; now: number }) {
  const [open, setOpen] = useState(false);
  const listId = useId();
  const count = day.sessions.length;
  // Oldest first, like the feed around it.
  const sessions = [...day.sessions].sort((a, b) => a.startedAt - b.startedAt);
  return (
    <>
      <button
        type="button"
        className="feed-line feed-expander"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="feed-what">{t('Registrado')}</span>
        <span className="feed-total">{hhmmss(day.totalMs)}</span>
        <span className="feed-meta">
          {tn(count, '1 sesión', '{n} sesiones')} · {dayLabel(day.day, now)}
        </span>
        <CaretDown className="feed-caret" aria-hidden="true" />
      </button>
      {open && (
        <ul id={listId} className="feed-sessions">
          {sessions.map((s) => (
            <li key={s.id}>
              <span>{formatearHora(s.startedAt)}</span>
              <span aria-hidden="true">→</span>
              <span>{s.endedAt === null ? t('ahora') : formatearHora(s.endedAt)}</span>
              <span className="feed-meta">{durationLabel((s.endedAt ?? now) - s.startedAt)}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

interface CommentProps {
  comment: Comment;
  now: number;
  authors: boolean;
  people: PeopleDirectory;
  busy: boolean;
  onSave: (body: string) => Promise<boolean>;
  onDelete: () => void;
}

function CommentEvent({ comment, now, authors, people, busy, onSave, onDelete }: CommentProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const save = async () => {
    if (draft === null) return;
    // An emptied text saves nothing and keeps the editor open.
    if (!draft.trim()) return;
    if (await onSave(draft)) setDraft(null);
  };
  return (
    <>
      <div className="feed-line">
        {authors && <span className="feed-author">{authorLabel(comment, people)}</span>}
        <span className="feed-meta">{tiempoRelativo(comment.createdAt, now)}</span>
        {comment.editado && <span className="feed-meta">· {t('editado')}</span>}
        {draft === null && (
          <span className="feed-actions">
            {comment.puedeEditar && (
              <IconButton label={t('Editar')} disabled={busy} onClick={() => setDraft(comment.body)}>
                <PencilSimple />
              </IconButton>
            )}
            {comment.puedeBorrar && (
              <IconButton label={t('Borrar')} disabled={busy} onClick={onDelete}>
                <Trash />
              </IconButton>
            )}
          </span>
        )}
      </div>
      {draft === null ? (
        // Plain text only: the body may come from another account and is never read as markup;
        // only its web addresses become links, which open in the system browser.
        <p className="feed-comment-text">
          {commentPieces(comment.body).map((piece, i) =>
            'href' in piece ? (
              <a key={i} className="feed-comment-link" href={piece.href} target="_blank" rel="noopener noreferrer">
                {piece.href}
              </a>
            ) : (
              piece.text
            ),
          )}
        </p>
      ) : (
        <div className="feed-edit">
          <GrowingTextArea
            autoFocus
            data-own-escape
            aria-label={t('Editar')}
            value={draft}
            disabled={busy}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                // Closes the editor only: the detail leaves this key to it (data-own-escape).
                e.preventDefault();
                setDraft(null);
              } else if (isSendKey(e)) {
                e.preventDefault();
                void save();
              }
            }}
          />
          <div className="feed-edit-actions">
            <button type="button" className="button" disabled={busy} onClick={() => setDraft(null)}>
              {t('Cancelar')}
            </button>
            <button type="button" className="button button-primary" disabled={busy} onClick={() => void save()}>
              {t('Guardar')}
            </button>
          </div>
        </div>
      )}
    </>
  );
}

export interface FeedEventProps {
  event: FeedEvent;
  now: number;
  authors: boolean;
  /** The user's name and picture, for the avatar of the user's own comments. */
  own: { name: string; avatar: string | null } | null;
  /** The people directory, for other people's names and pictures. */
  people: PeopleDirectory;
  busy: string | null;
  onSave: (id: string, body: string) => Promise<boolean>;
  onDelete: (id: string) => void;
}

export function FeedEventRow({ event, now, authors, own, people, busy, onSave, onDelete }: FeedEventProps) {
  switch (event.kind) {
    case 'creada':
      return (
        <Row kind="creada" glyph={<Plus />}>
          <div className="feed-line">
            <span className="feed-what">{t('Creada')}</span>
            <span className="feed-meta">{tiempoRelativo(event.at, now)}</span>
          </div>
        </Row>
      );
    case 'completada':
      return (
        <Row kind="completada" glyph={<CheckCircle weight="fill" />}>
          <div className="feed-line">
            <span className="feed-what">{t('Completada')}</span>
            <span className="feed-meta">{tiempoRelativo(event.at, now)}</span>
          </div>
        </Row>
      );
    case 'archivo':
      return (
        <Row kind="archivo" glyph={<Paperclip />}>
          <div className="feed-line">
            <span className="feed-what">{t('Adjuntado')}</span>
            <span className="feed-file">{event.attachment.fileName}</span>
            <span className="feed-meta">{tiempoRelativo(event.at, now)}</span>
          </div>
        </Row>
      );
    case 'sesiones':
      return (
        <Row kind="sesiones" glyph={<Timer />}>
          <SessionsDay day={event.day} now={now} />
        </Row>
      );
    case 'comentario': {
      const { comment } = event;
      const mine = comment.autoria === 'propio';
      const other = commentAuthor(comment, people);
      const glyph = authors ? (
        <Avatar
          nombre={mine && own?.name ? own.name : authorLabel(comment, people)}
          src={mine ? (own?.avatar ?? null) : (other?.avatar ?? null)}
          size="sm"
        />
      ) : (
        <ChatText />
      );
      return (
        <Row kind="comentario" glyph={glyph} avatar={authors}>
          <CommentEvent
            comment={comment}
            now={now}
            authors={authors}
            people={people}
            busy={busy === comment.id}
            onSave={(body) => onSave(comment.id, body)}
            onDelete={() => onDelete(comment.id)}
          />
        </Row>
      );
    }
  }
}
