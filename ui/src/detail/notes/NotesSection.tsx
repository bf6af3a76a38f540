// The notes section of the activity detail. The editor and its Markdown reader are a
// separate chunk, fetched when the first detail opens, so the detail itself opens at once;
// until the chunk arrives the section shows its header and the note as plain text, in the
// same place and size as the editor will take.

import { lazy, Suspense } from 'react';
import { t } from '../../i18n/translate';
import type { NotesEditorProps } from './NotesEditor';

const NotesEditor = lazy(() => import('./NotesEditor'));

export type NotesSectionProps = NotesEditorProps & {
  /** The section's element id, for the detail's section index. */
  id?: string;
};

export function NotesSection({ id, ...editor }: NotesSectionProps) {
  return (
    <section id={id} className="notes-section" aria-label={t('Notas')}>
      <Suspense fallback={<NotesPending markdown={editor.markdown} readOnly={editor.readOnly} />}>
        <NotesEditor {...editor} />
      </Suspense>
    </section>
  );
}

function NotesPending({ markdown, readOnly }: { markdown: string; readOnly?: boolean }) {
  return (
    <div className="notes is-pending" aria-busy="true">
      <div className="notes-strip">
        <span className="notes-title">{t('Notas')}</span>
        {!readOnly && <span className="notes-hint">{t('Clic para editar')}</span>}
      </div>
      <div className="notes-body">
        <div className="notes-content notes-pending-text">{markdown}</div>
      </div>
    </div>
  );
}
