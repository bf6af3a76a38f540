// The editing vocabulary of a note: exactly what the stored Markdown can express, and
// nothing else. Underline has no Markdown form and is left out; table cells hold one
// paragraph, because a pipe-table cell is one line of inline text; links are never opened
// from inside the editor and never created from a bare address.

import { Extension, type AnyExtension } from '@tiptap/core';
import Highlight from '@tiptap/extension-highlight';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import StarterKit from '@tiptap/starter-kit';
import { isSafeHref } from './links';

/** Ctrl/Cmd+Shift+X strikes through, beside the framework's own Ctrl/Cmd+Shift+S. */
const StrikeShortcut = Extension.create({
  name: 'strikeShortcut',
  addKeyboardShortcuts() {
    return { 'Mod-Shift-x': () => this.editor.commands.toggleStrike() };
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
