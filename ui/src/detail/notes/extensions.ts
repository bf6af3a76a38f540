// The editing vocabulary of a note: exactly what the stored Markdown can express, and
// nothing else. Underline has no Markdown form and is left out; table cells hold one
// paragraph, because a pipe-table cell is one line of inline text; links are never opened
// from inside the editor and never created from a bare address.

import { Extension, type AnyExtension } from '@tiptap/core';
import { Fragment, Slice, type Node, type Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import Highlight from '@tiptap/extension-highlight';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import StarterKit from '@tiptap/starter-kit';
import { isSafeHref } from './links';
import { notesMarkdown } from './markdown';

/** Ctrl/Cmd+Shift+X strikes through, beside the framework's own Ctrl/Cmd+Shift+S. */
const StrikeShortcut = Extension.create({
  name: 'strikeShortcut',
  addKeyboardShortcuts() {
    return { 'Mod-Shift-x': () => this.editor.commands.toggleStrike() };
  },
});

/** The Markdown of copied content, for the clipboard's plain text. */
export function sliceToMarkdown(slice: Slice, schema: Schema): string {
  let content = slice.content;
  const first = content.firstChild;
  if (first?.isInline) content = Fragment.from(schema.nodes.paragraph.create(null, content));
  else if (first?.type.name === 'listItem') content = Fragment.from(schema.nodes.bulletList.create(null, content));
  else if (first?.type.name === 'taskItem') content = Fragment.from(schema.nodes.taskList.create(null, content));
  try {
    const doc: Node = schema.topNodeType.create(null, content);
    doc.check();
    return notesMarkdown(schema).serialize(doc);
  } catch {
    return slice.content.textBetween(0, slice.content.size, '\n\n', '\n');
  }
}

/** A click on a link only places the cursor (read-only, it does nothing). */
function keepLinksClosed(_view: EditorView, event: MouseEvent): boolean {
  if (event.target instanceof Element && event.target.closest('a')) event.preventDefault();
  return false;
}

/**
 * Plain text pasted is read as Markdown and copied content is written as Markdown. It runs
 * before the framework's own clipboard text handling, which would write plain text.
 */
const MarkdownClipboard = Extension.create({
  name: 'markdownClipboard',
  priority: 1000,
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('markdownClipboard'),
        props: {
          clipboardTextParser: (text, _context, _plain, view) =>
            Slice.maxOpen(notesMarkdown(view.state.schema).parse(text).content),
          clipboardTextSerializer: (slice, view) => sliceToMarkdown(slice, view.state.schema),
          handleDOMEvents: { click: keepLinksClosed, auxclick: keepLinksClosed },
        },
      }),
    ];
  },
});

export interface NotesExtensionOptions {
  placeholder?: string;
  /** Called for Ctrl/Cmd+K, which opens the link field. */
  onLinkShortcut?: () => void;
}

export function notesExtensions(options: NotesExtensionOptions = {}): AnyExtension[] {
  const extensions: AnyExtension[] = [
    StarterKit.configure({
      underline: false,
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      link: {
        openOnClick: false,
        enableClickSelection: false,
        autolink: false,
        linkOnPaste: false,
        markdownLinks: true,
        isAllowedUri: (url) => isSafeHref(url),
        HTMLAttributes: { target: null, rel: 'noopener noreferrer nofollow', class: null },
      },
    }),
    StrikeShortcut,
    MarkdownClipboard,
    Highlight,
    TaskList,
    TaskItem.configure({
      nested: true,
      onReadOnlyChecked: () => false,
      a11y: { checkboxLabel: (node) => node.firstChild?.textContent ?? '' },
    }),
    Table.configure({ resizable: false, renderWrapper: true, allowTableNodeSelection: false }),
    TableRow,
    TableHeader.extend({ content: 'paragraph' }),
    TableCell.extend({ content: 'paragraph' }),
  ];
  if (options.placeholder !== undefined) {
    extensions.push(Placeholder.configure({ placeholder: options.placeholder, showOnlyWhenEditable: true }));
  }
  const onLink = options.onLinkShortcut;
  if (onLink) {
    extensions.push(
      Extension.create({
        name: 'linkShortcut',
        addKeyboardShortcuts() {
          return {
            'Mod-k': () => {
              onLink();
              return true;
            },
          };
        },
      }),
    );
  }
  return extensions;
}
