// The formatting toolbar shown while a note is being edited. Its buttons never take the
// focus from the text (the press is cancelled before the browser moves focus), each shows
// whether its format applies at the cursor, and the pop-ups hand the focus back to the
// text when they close.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import * as Popover from '@radix-ui/react-popover';
import {
  Check,
  Code,
  CodeBlock,
  HighlighterCircle,
  LinkSimple,
  ListBullets,
  ListChecks,
  ListNumbers,
  Quotes,
  Table,
  TextB,
  TextH,
  TextHFive,
  TextHFour,
  TextHOne,
  TextHSix,
  TextHThree,
  TextHTwo,
  TextItalic,
  TextStrikethrough,
} from '@phosphor-icons/react';
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { forwardRef, useState, type ButtonHTMLAttributes, type KeyboardEvent, type ReactNode } from 'react';
import { Tooltip } from '../../components/Tooltip';
import { ICONO } from '../../components/iconSizes';
import { clave, t } from '../../i18n/translate';
import { IS_MAC } from '../../lib/platform';
import { hrefFromInput } from './links';

export type NotesPopup = 'heading' | 'link' | 'table' | null;

type Level = 1 | 2 | 3 | 4 | 5 | 6;
const LEVELS: readonly Level[] = [1, 2, 3, 4, 5, 6];
const HEADING_GLYPHS = [TextH, TextHOne, TextHTwo, TextHThree, TextHFour, TextHFive, TextHSix] as const;

/** A key combination written for the platform: "⌘⇧X" on macOS, "Ctrl+Shift+X" elsewhere. */
function combo(keys: string): { text: string; aria: string } {
  const parts = keys.split('-');
  const key = parts.pop()!;
  const mods = parts.map((mod) => (mod === 'Mod' ? (IS_MAC ? 'Meta' : 'Control') : mod));
  const symbols: Record<string, string> = { Meta: '⌘', Shift: '⇧', Alt: '⌥', Control: '⌃' };
  const names: Record<string, string> = { Control: 'Ctrl', Meta: 'Cmd', Shift: 'Shift', Alt: 'Alt' };
  const text = IS_MAC ? mods.map((m) => symbols[m]).join('') + key : [...mods.map((m) => names[m]), key].join('+');
  return { text, aria: [...mods, key].join('+') };
}

interface ToolProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  keys?: string;
  active?: boolean;
  children: ReactNode;
}

/** A toolbar button: glyph only, named, with its shortcut in the tooltip. */
const Tool = forwardRef<HTMLButtonElement, ToolProps>(function Tool(
  { label, keys, active, children, onMouseDown, ...rest },
  ref,
) {
  const shortcut = keys ? combo(keys) : null;
  return (
    <Tooltip text={shortcut ? `${label} (${shortcut.text})` : label} side="bottom">
      <button
        ref={ref}
        type="button"
        aria-label={label}
        aria-pressed={active === undefined ? undefined : active}
        aria-keyshortcuts={shortcut?.aria}
        className={`icon-button notes-tool${active ? ' is-active' : ''}`}
        onMouseDown={(event) => {
          event.preventDefault();
          onMouseDown?.(event);
        }}
        {...rest}
      >
        {children}
      </button>
    </Tooltip>
  );
});

interface Props {
  editor: Editor;
  popup: NotesPopup;
  onPopup: (popup: NotesPopup) => void;
}

export function NotesToolbar({ editor, popup, onPopup }: Props) {
  const at = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive('bold'),
      italic: e.isActive('italic'),
      strike: e.isActive('strike'),
      highlight: e.isActive('highlight'),
      code: e.isActive('code'),
      level: LEVELS.find((level) => e.isActive('heading', { level })) ?? 0,
      bulletList: e.isActive('bulletList'),
      orderedList: e.isActive('orderedList'),
      taskList: e.isActive('taskList'),
      blockquote: e.isActive('blockquote'),
      codeBlock: e.isActive('codeBlock'),
      link: e.isActive('link'),
      href: (e.getAttributes('link').href as string | undefined) ?? '',
      table: e.isActive('table'),
    }),
  });

  const run = (command: (chain: ReturnType<Editor['chain']>) => ReturnType<Editor['chain']>) =>
    command(editor.chain().focus()).run();
  const refocus = (event: Event) => {
    event.preventDefault();
    editor.commands.focus();
  };
  const HeadingGlyph = HEADING_GLYPHS[at.level];
  const headingLabel = at.level >= 2 ? t('Título {n}', { n: at.level }) : t('Título');

  return (
    <div className="notes-toolbar" role="toolbar" aria-label={t('Formato de la nota')}>
      <Tool label={t('Negrita')} keys="Mod-B" active={at.bold} onClick={() => run((c) => c.toggleBold())}>
        <TextB size={ICONO.fila} weight="bold" aria-hidden="true" />
      </Tool>
      <Tool label={t('Cursiva')} keys="Mod-I" active={at.italic} onClick={() => run((c) => c.toggleItalic())}>
        <TextItalic size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool label={t('Tachado')} keys="Mod-Shift-X" active={at.strike} onClick={() => run((c) => c.toggleStrike())}>
        <TextStrikethrough size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool
        label={t('Resaltar')}
        keys="Mod-Shift-H"
        active={at.highlight}
        onClick={() => run((c) => c.toggleHighlight())}
      >
        <HighlighterCircle size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool label={t('Código')} keys="Mod-E" active={at.code} onClick={() => run((c) => c.toggleCode())}>
        <Code size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <span className="notes-toolbar-separator" aria-hidden="true" />

      <DropdownMenu.Root open={popup === 'heading'} onOpenChange={(open) => onPopup(open ? 'heading' : null)}>
        <DropdownMenu.Trigger asChild>
          <Tool label={headingLabel} active={at.level > 0} aria-haspopup="menu">
            <HeadingGlyph size={ICONO.fila} aria-hidden="true" />
          </Tool>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            className="menu"
            align="start"
            sideOffset={4}
            collisionPadding={8}
            onCloseAutoFocus={refocus}
          >
            <DropdownMenu.Item className="menu-item" onSelect={() => run((c) => c.setParagraph())}>
              <span className="menu-check">
                {at.level === 0 && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}
              </span>
              {t('Texto normal')}
            </DropdownMenu.Item>
            {LEVELS.map((level) => (
              <DropdownMenu.Item
                key={level}
                className={`menu-item notes-heading-item notes-heading-item-${level}`}
                onSelect={() => run((c) => c.setHeading({ level }))}
              >
                <span className="menu-check">
                  {at.level === level && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}
                </span>
                {level === 1 ? t('Título') : t('Título {n}', { n: level })}
                <kbd className="menu-shortcut">{combo(`Mod-Alt-${level}`).text}</kbd>
              </DropdownMenu.Item>
            ))}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <span className="notes-toolbar-separator" aria-hidden="true" />

      <Tool
        label={t('Lista')}
        keys="Mod-Shift-8"
        active={at.bulletList}
        onClick={() => run((c) => c.toggleBulletList())}
      >
        <ListBullets size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool
        label={t('Lista numerada')}
        keys="Mod-Shift-7"
        active={at.orderedList}
        onClick={() => run((c) => c.toggleOrderedList())}
      >
        <ListNumbers size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool
        label={t('Lista de tareas')}
        keys="Mod-Shift-9"
        active={at.taskList}
        onClick={() => run((c) => c.toggleTaskList())}
      >
        <ListChecks size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool
        label={t('Cita')}
        keys="Mod-Shift-B"
        active={at.blockquote}
        onClick={() => run((c) => c.toggleBlockquote())}
      >
        <Quotes size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <Tool
        label={t('Bloque de código')}
        keys="Mod-Alt-C"
        active={at.codeBlock}
        onClick={() => run((c) => c.toggleCodeBlock())}
      >
        <CodeBlock size={ICONO.fila} aria-hidden="true" />
      </Tool>
      <span className="notes-toolbar-separator" aria-hidden="true" />

      <LinkTool
        editor={editor}
        open={popup === 'link'}
        onOpenChange={(open) => onPopup(open ? 'link' : null)}
        active={at.link}
        href={at.href}
        refocus={refocus}
      />
      {at.table ? (
        <DropdownMenu.Root open={popup === 'table'} onOpenChange={(open) => onPopup(open ? 'table' : null)}>
          <DropdownMenu.Trigger asChild>
            <Tool label={t('Editar tabla')} active aria-haspopup="menu">
              <Table size={ICONO.fila} aria-hidden="true" />
            </Tool>
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content
              className="menu notes-table-menu"
              aria-label={t('Tabla')}
              align="start"
              sideOffset={4}
              collisionPadding={8}
              onCloseAutoFocus={refocus}
            >
              <DropdownMenu.Label className="notes-menu-title">{t('Tabla')}</DropdownMenu.Label>
              {TABLE_ACTIONS.map((action, i) =>
                action === null ? (
                  <DropdownMenu.Separator key={i} className="menu-separator" />
                ) : (
                  <DropdownMenu.Item
                    key={action.label}
                    className={`menu-item${action.danger ? ' is-danger' : ''}`}
                    onSelect={() => run(action.command)}
                  >
                    {t(action.label)}
                  </DropdownMenu.Item>
                ),
              )}
              <p className="notes-menu-hint">
                {t('Markdown solo entiende tablas simples: la primera fila es la cabecera y no hay celdas combinadas.')}
              </p>
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      ) : (
        <Tool
          label={t('Insertar tabla')}
          onClick={() => run((c) => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true }))}
        >
          <Table size={ICONO.fila} aria-hidden="true" />
        </Tool>
      )}
    </div>
  );
}

type Chain = ReturnType<Editor['chain']>;

const TABLE_ACTIONS: readonly ({ label: string; command: (c: Chain) => Chain; danger?: boolean } | null)[] = [
  { label: clave('Fila encima'), command: (c) => c.addRowBefore() },
  { label: clave('Fila debajo'), command: (c) => c.addRowAfter() },
  { label: clave('Columna a la izquierda'), command: (c) => c.addColumnBefore() },
  { label: clave('Columna a la derecha'), command: (c) => c.addColumnAfter() },
  null,
  { label: clave('Quitar fila'), command: (c) => c.deleteRow() },
  { label: clave('Quitar columna'), command: (c) => c.deleteColumn() },
  { label: clave('Quitar la tabla'), command: (c) => c.deleteTable(), danger: true },
];

interface LinkToolProps {
  editor: Editor;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  active: boolean;
  href: string;
  refocus: (event: Event) => void;
}

/** The link button and its pop-up: Enter applies the address, an empty one removes the link. */
function LinkTool({ editor, open, onOpenChange, active, href, refocus }: LinkToolProps) {
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Popover.Trigger asChild>
        <Tool label={active ? t('Editar enlace') : t('Enlace')} keys="Mod-K" active={active} aria-haspopup="dialog">
          <LinkSimple size={ICONO.fila} aria-hidden="true" />
        </Tool>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="popover notes-link-popover"
          aria-label={t('Enlace')}
          align="start"
          sideOffset={4}
          collisionPadding={8}
          onCloseAutoFocus={refocus}
        >
          <div className="popover-title">{t('Enlace')}</div>
          {/* Mounted with each opening, so the field starts from the link at the cursor. */}
          <LinkField editor={editor} initial={href} onDone={() => onOpenChange(false)} />
          <p className="notes-link-hint">{t('Vacío quita el enlace y deja el texto.')}</p>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function LinkField({ editor, initial, onDone }: { editor: Editor; initial: string; onDone: () => void }) {
  const [value, setValue] = useState(initial);
  const [invalid, setInvalid] = useState(false);

  const apply = () => {
    const text = value.trim();
    if (!text) {
      editor.chain().focus().extendMarkRange('link').unsetLink().run();
      onDone();
      return;
    }
    const address = hrefFromInput(text);
    if (!address) {
      setInvalid(true);
      return;
    }
    const chain = editor.chain().focus();
    if (editor.state.selection.empty && !editor.isActive('link')) {
      chain.insertContent({ type: 'text', text, marks: [{ type: 'link', attrs: { href: address } }] }).run();
    } else {
      chain.extendMarkRange('link').setLink({ href: address }).run();
    }
    onDone();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    apply();
  };

  return (
    <input
      className="inline-input notes-link-input"
      type="url"
      inputMode="url"
      placeholder="https://…"
      aria-label={t('Enlace')}
      aria-invalid={invalid || undefined}
      value={value}
      onChange={(event) => {
        setValue(event.target.value);
        setInvalid(false);
      }}
      onKeyDown={onKeyDown}
    />
  );
}
