// The notes of an activity: a rich-text editor over the note's Markdown.
//
// Contract with the detail that hosts it:
// - the Markdown given with a `taskId` is loaded whenever the task changes (and, for the same
//   task, when it changes from outside while the user is not editing it);
// - when the editor loses focus after the user changed the note, `onSave` receives the new
//   Markdown without trailing newlines; leaving without a change writes nothing;
// - edits still unsaved when another task is shown are saved first, through the `onSave`
//   that came with the task they belong to.
// Links inside the editor are never followed; opening addresses is the host's business.

import type { Editor } from '@tiptap/core';
import type { Schema } from '@tiptap/pm/model';
import { EditorContent, useEditor } from '@tiptap/react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { t } from '../../i18n/translate';
import '../../styles/notes.css';
import { notesExtensions } from './extensions';
import { notesMarkdown } from './markdown';
import { NotesToolbar, type NotesPopup } from './NotesToolbar';

export interface NotesEditorProps {
  taskId: string;
  markdown: string;
  onSave: (markdown: string) => void;
  readOnly?: boolean;
}

/** What was loaded: the task, the Markdown as given, and as this editor writes it back. */
interface Loaded {
  editor: Editor;
  taskId: string;
  source: string;
  written: string;
}

function markdownOf(schema: Schema) {
  return notesMarkdown(schema);
}

export function NotesEditor({ taskId, markdown, onSave, readOnly = false }: NotesEditorProps) {
  const [focusWithin, setFocusWithin] = useState(false);
  const [popup, setPopup] = useState<NotesPopup>(null);
  const root = useRef<HTMLDivElement>(null);
  const loaded = useRef<Loaded | null>(null);
  const dirty = useRef(false);
  const saveRef = useRef(onSave);
  // Whether the person is writing in the note (typed or pressed in it), as opposed to passing
  // through it with Tab. Only while writing does Tab indent a list item and Escape belong to
  // the note (it ends the writing; the next Escape goes to the detail). The mark lives on the
  // element, where the detail reads it, so setting it draws nothing.
  const writing = useRef(false);
  const pressed = useRef(false);
  const setWriting = useCallback((on: boolean) => {
    writing.current = on;
    root.current?.toggleAttribute('data-own-escape', on);
  }, []);

  const editor = useEditor(
    {
      extensions: notesExtensions({
        placeholder: t('Apuntes, enlaces, contexto…'),
        onLinkShortcut: () => setPopup('link'),
      }),
      editable: !readOnly,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      editorProps: {
        attributes: {
          class: 'notes-content',
          role: 'textbox',
          'aria-multiline': 'true',
          'aria-label': t('Notas'),
        },
      },
      onUpdate: () => {
        dirty.current = true;
      },
    },
    [],
  );

  /** Saves the note when it differs from what was loaded or last saved. */
  const flush = useCallback((target: Editor | null) => {
    const current = loaded.current;
    if (!target || target.isDestroyed || current?.editor !== target || !dirty.current) return;
    dirty.current = false;
    const written = markdownOf(target.schema).serialize(target.state.doc);
    if (written === current.written) return;
    current.written = written;
    saveRef.current(written);
  }, []);

  useEffect(() => {
    if (!editor) return;
    const save = () => {
      setWriting(false);
      flush(editor);
    };
    // Arriving by a press means writing; arriving by Tab means passing through.
    const arrive = () => {
      setWriting(pressed.current);
      pressed.current = false;
    };
    editor.on('blur', save);
    editor.on('focus', arrive);
    return () => {
      editor.off('blur', save);
      editor.off('focus', arrive);
    };
  }, [editor, flush, setWriting]);

  // Runs before `saveRef` takes the new `onSave`, so that unsaved edits of the previous
  // task are saved through the handler that came with that task.
  useLayoutEffect(() => {
    if (!editor) return;
    const current = loaded.current;
    if (current && current.editor === editor && current.taskId === taskId) {
      if (markdown === current.source) return;
      if (markdown === current.written || editor.isFocused || dirty.current) {
        current.source = markdown;
        return;
      }
    } else {
      flush(editor);
    }
    const doc = markdownOf(editor.schema).parse(markdown);
    const { state, view } = editor;
    const tr = state.tr
      .replaceWith(0, state.doc.content.size, doc.content)
      .setMeta('addToHistory', false)
      .setMeta('preventUpdate', true);
    view.dispatch(tr);
    dirty.current = false;
    loaded.current = {
      editor,
      taskId,
      source: markdown,
      written: markdownOf(editor.schema).serialize(editor.state.doc),
    };
  }, [editor, taskId, markdown, flush]);

  useLayoutEffect(() => {
    saveRef.current = onSave;
  });

  useEffect(() => {
    if (editor && editor.isEditable === readOnly) editor.setEditable(!readOnly, false);
  }, [editor, readOnly]);

  // The last edits are saved when the editor goes away with the detail.
  useEffect(() => () => flush(editor), [editor, flush]);

  const onFocus = () => setFocusWithin(true);
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    if (!(next instanceof globalThis.Node && root.current?.contains(next))) setFocusWithin(false);
  };

  const inText = (target: EventTarget) =>
    target instanceof globalThis.Node && (editor?.view.dom.contains(target) ?? false);
  const onMouseDownCapture = (event: MouseEvent<HTMLDivElement>) => {
    if (!inText(event.target)) return;
    pressed.current = true;
    setWriting(true);
  };
  // Runs before the editor's own keys: a Tab passing through never reaches the list's indent,
  // so the browser moves the focus on as with any other field.
  const onKeyDownCapture = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!inText(event.target)) return;
    if (event.key === 'Tab') {
      if (!writing.current) event.stopPropagation();
    } else if (event.key === 'Escape') {
      setWriting(false);
    } else if (!['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) {
      setWriting(true);
    }
  };

  const editing = !readOnly && (focusWithin || popup !== null);
  const focusAtEnd = () => editor?.chain().focus('end').run();

  return (
    <div
      ref={root}
      className={`notes${editing ? ' is-editing' : ''}${readOnly ? ' is-read-only' : ''}`}
      onFocus={onFocus}
      onBlur={onBlur}
      onMouseDownCapture={onMouseDownCapture}
      onKeyDownCapture={onKeyDownCapture}
    >
      {editing && editor ? (
        <NotesToolbar editor={editor} popup={popup} onPopup={setPopup} />
      ) : readOnly ? (
        <div className="notes-strip">
          <span className="notes-title">{t('Notas')}</span>
        </div>
      ) : (
        <button
          type="button"
          className="notes-strip"
          onMouseDown={(event) => event.preventDefault()}
          onClick={focusAtEnd}
        >
          <span className="notes-title">{t('Notas')}</span>
          <span className="notes-hint">{t('Clic para editar')}</span>
        </button>
      )}
      <EditorContent editor={editor} className="notes-body" />
    </div>
  );
}

export default NotesEditor;
