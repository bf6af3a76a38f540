// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../components/Tooltip';
import { NotesEditor, type NotesEditorProps } from './NotesEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
});

function render(props: NotesEditorProps) {
  host ??= document.body.appendChild(document.createElement('div'));
  root ??= createRoot(host);
  act(() =>
    root!.render(
      <TooltipProvider>
        <NotesEditor {...props} />
      </TooltipProvider>,
    ),
  );
}

const content = () => host!.querySelector<HTMLElement>('.ProseMirror')!;

/** Focus and blur as the browser reports them to the editor view. */
const focusEditor = () => act(() => void content().dispatchEvent(new FocusEvent('focus')));
const leaveEditor = () => act(() => void content().dispatchEvent(new FocusEvent('blur')));

/** Types at the end of the first paragraph through the editor's own input path. */
function typeAtEnd(text: string) {
  act(() => {
    const { view } = (content() as unknown as { editor: Editor }).editor;
    const end = view.state.doc.firstChild!.nodeSize - 1;
    view.dispatch(view.state.tr.insertText(text, end));
  });
}

describe('saving the notes when the editor is left', () => {
  it('writes nothing when the note was not changed, even if its Markdown is not in the dialect', () => {
    const onSave = vi.fn();
    render({ taskId: 'a', markdown: '+ item\n\n\n', onSave });
    focusEditor();
    leaveEditor();
    expect(onSave).not.toHaveBeenCalled();
  });

  it('writes the Markdown without trailing newlines once after a change', () => {
    const onSave = vi.fn();
    render({ taskId: 'a', markdown: 'Hello', onSave });
    focusEditor();
    typeAtEnd(' **world**');
    leaveEditor();
    leaveEditor();
    expect(onSave.mock.calls).toEqual([['Hello \\*\\*world\\*\\*']]);
  });

  it('saves unsaved edits through the previous task before loading the next one', () => {
    const saveA = vi.fn();
    const saveB = vi.fn();
    render({ taskId: 'a', markdown: 'note A', onSave: saveA });
    focusEditor();
    typeAtEnd('!');
    render({ taskId: 'b', markdown: '# note B', onSave: saveB });
    expect(saveA.mock.calls).toEqual([['note A!']]);
    expect(content().querySelector('h1')?.textContent).toBe('note B');
    leaveEditor();
    expect(saveB).not.toHaveBeenCalled();
  });

  it('shows the header while idle and the formatting toolbar while editing', () => {
    render({ taskId: 'a', markdown: '', onSave: vi.fn() });
    expect(host!.querySelector('.notes-strip')?.textContent).toBe('NotasClic para editar');
    act(() => {
      host!.querySelector<HTMLElement>('.notes')!.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    });
    const names = [...host!.querySelectorAll('[role="toolbar"] button')].map((b) => b.getAttribute('aria-label'));
    expect(names).toEqual([
      'Negrita',
      'Cursiva',
      'Tachado',
      'Resaltar',
      'Código',
      'Título',
      'Lista',
      'Lista numerada',
      'Lista de tareas',
      'Cita',
      'Bloque de código',
      'Enlace',
      'Insertar tabla',
    ]);
  });
});
