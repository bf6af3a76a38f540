// Reading and writing a note's Markdown. The stored text is the note, so the dialect is
// fixed here and nowhere else:
//
//   **bold**  *italic*  ~~strike~~  `code`  ==highlight==  # … ###### headings
//   "- " bullet lists, "1. " numbered lists, "* [ ] " / "* [x] " task lists (nestable), all tight
//   "> " quotes, ``` fenced code, [text](address) links for http, https and mailto only,
//   pipe tables whose first row is the header, one newline = a line break inside a paragraph.
//
// Raw HTML, entities, images, reference links and bare or <angle> addresses are not markup:
// they read back as the literal text that was written. What the writer produces, the reader
// reads back into the same document, and writing that document again gives the same bytes;
// the writer escapes only the characters that would otherwise turn into markup.

import type { Mark, Node, Schema } from '@tiptap/pm/model';
import MarkdownIt, { type StateCore, type StateInline, type Token } from 'markdown-it';
import markPlugin from 'markdown-it-mark';
import { MarkdownParser, MarkdownSerializer, type MarkdownSerializerState } from 'prosemirror-markdown';
import { isSafeHref } from './links';

export interface NotesMarkdown {
  /** The document for a note's Markdown; anything the dialect does not know stays text. */
  parse(markdown: string): Node;
  /** The note's Markdown for a document, without leading or trailing blank lines. */
  serialize(doc: Node): string;
}

// ----------------------------------------------------------------------------------------
// Reading

/** The checkbox at the start of a task item's text, with the spaces after it. */
const TASK_PREFIX = /^\[([ xX])\](?:[ \t]+|(?=\n)|$)/;

/**
 * A bullet list becomes a task list when every one of its items starts with a checkbox.
 * This runs before inline parsing, so the checkbox is cut from the item's source text.
 */
function markTaskLists(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const open = tokens[i];
    if (open.type !== 'bullet_list_open') continue;
    const items: { open: Token; inline: Token; box: RegExpExecArray }[] = [];
    const closes: Token[] = [];
    let end: Token | null = null;
    let plain = false;
    for (let j = i + 1; j < tokens.length && !end; j++) {
      const token = tokens[j];
      if (token.level === open.level && token.type === 'bullet_list_close') end = token;
      else if (token.level === open.level + 1 && token.type === 'list_item_close') closes.push(token);
      else if (token.level === open.level + 1 && token.type === 'list_item_open') {
        const inline = tokens[j + 2];
        const box = tokens[j + 1]?.type === 'paragraph_open' && inline ? TASK_PREFIX.exec(inline.content) : null;
        if (box) items.push({ open: token, inline, box });
        else plain = true;
      }
    }
    if (plain || !end || items.length === 0) continue;
    open.type = 'task_list_open';
    end.type = 'task_list_close';
    for (const close of closes) close.type = 'task_item_close';
    for (const { open: item, inline, box } of items) {
      item.type = 'task_item_open';
      item.attrSet('checked', box[1] === ' ' ? 'false' : 'true');
      inline.content = inline.content.slice(box[0].length);
    }
  }
}

/** Table cells hold a paragraph in the document, while markdown-it puts the text right in the cell. */
function wrapCellsInParagraphs(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const type = tokens[i].type;
    if ((type !== 'th_open' && type !== 'td_open') || tokens[i + 1]?.type !== 'inline') continue;
    const open = new state.Token('paragraph_open', 'p', 1);
    const close = new state.Token('paragraph_close', 'p', -1);
    tokens.splice(i + 2, 0, close);
    tokens.splice(i + 1, 0, open);
    i += 3;
  }
}

/**
 * "[text]()" has an empty address, which no rule of the dialect makes a link: its bracket is
 * taken as text here, before the link rule would make a link to nowhere of it, and the rest
 * of it reads on as usual.
 */
function emptyDestinationIsText(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  if (src.charCodeAt(state.pos) !== 0x5b) return false;
  const end = state.md.helpers.parseLinkLabel(state, state.pos, true);
  if (end < 0 || src.charCodeAt(end + 1) !== 0x28) return false;
  let pos = end + 2;
  while (pos < state.posMax && (src[pos] === ' ' || src[pos] === '\t' || src[pos] === '\n')) pos++;
  if (src.charCodeAt(pos) !== 0x29) return false;
  if (!silent) state.pending += '[';
  state.pos++;
  return true;
}

function tokenizer(): MarkdownIt {
  const md = new MarkdownIt('commonmark', { html: false, linkify: false, breaks: true, typographer: false });
  md.enable(['strikethrough', 'table']);
  md.disable(['image', 'autolink', 'entity', 'reference', 'html_inline', 'html_block']);
  md.use(markPlugin);
  // Addresses are kept exactly as written (no percent-encoding on the way in), and only
  // the safe schemes make a link; the rest of the brackets stay text.
  md.normalizeLink = (url) => url;
  md.validateLink = (url) => isSafeHref(url);
  md.inline.ruler.before('link', 'notes_empty_link', emptyDestinationIsText);
  md.core.ruler.before('inline', 'notes_task_lists', markTaskLists);
  md.core.ruler.after('inline', 'notes_table_cells', wrapCellsInParagraphs);
  return md;
}

function parser(schema: Schema): MarkdownParser {
  const md = tokenizer();
  const unescapeAll = (text: string) => md.utils.unescapeAll(text);
  return new MarkdownParser(schema, md, {
    blockquote: { block: 'blockquote' },
    paragraph: { block: 'paragraph' },
    list_item: { block: 'listItem' },
    bullet_list: { block: 'bulletList' },
    ordered_list: { block: 'orderedList', getAttrs: (tok) => ({ start: Number(tok.attrGet('start')) || 1 }) },
    task_list: { block: 'taskList' },
    task_item: { block: 'taskItem', getAttrs: (tok) => ({ checked: tok.attrGet('checked') === 'true' }) },
    heading: { block: 'heading', getAttrs: (tok) => ({ level: Number(tok.tag.slice(1)) }) },
    code_block: { block: 'codeBlock', noCloseToken: true },
    fence: {
      block: 'codeBlock',
      getAttrs: (tok) => ({ language: unescapeAll(tok.info).trim() || null }),
      noCloseToken: true,
    },
    hr: { node: 'horizontalRule' },
    table: { block: 'table' },
    thead: { ignore: true },
    tbody: { ignore: true },
    tr: { block: 'tableRow' },
    th: { block: 'tableHeader' },
    td: { block: 'tableCell' },
    hardbreak: { node: 'hardBreak' },
    softbreak: { node: 'hardBreak' },
    em: { mark: 'italic' },
    strong: { mark: 'bold' },
    s: { mark: 'strike' },
    mark: { mark: 'highlight' },
    link: {
      mark: 'link',
      getAttrs: (tok) => ({ href: tok.attrGet('href'), title: tok.attrGet('title') || null }),
    },
    code_inline: { mark: 'code', noCloseToken: true },
  });
}

// ----------------------------------------------------------------------------------------
// Writing

/** The serializer state's bookkeeping that the rules below read and, for table cells, swap. */
interface WriterState extends MarkdownSerializerState {
  out: string;
  delim: string;
  closed: Node | null;
  atBlockStart: boolean;
  inCell?: boolean;
  atBlank(): boolean;
}

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const WORD = /[\p{L}\p{N}]/u;
/** A link's destination right after a bracket: only then can a bracket open a link. */
const LINK_AHEAD = /^\[[^]*?\]\(\s*<?(?:https?:\/\/|mailto:)/i;

interface TextContext {
  startOfLine: boolean;
  inLink: boolean;
  /** The plain text of the rest of the block from this text on (for brackets). */
  rest: string;
  /** Whether the text opens a bullet-list item, where "[ ] " would read as a checkbox. */
  atItemStart: boolean;
}

/** Escapes a run of text so that it reads back as the same characters and no markup. */
export function escapeText(text: string, ctx: TextContext): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const prev = text[i - 1];
    const next = text[i + 1];
    let escape = false;
    switch (c) {
      case '\\':
        escape = next === undefined || ASCII_PUNCTUATION.test(next);
        break;
      case '*':
      case '`':
      case '~':
        escape = true;
        break;
      case '_':
        escape = !(prev !== undefined && next !== undefined && WORD.test(prev) && WORD.test(next));
        break;
      case '=':
        escape = prev === '=' || next === '=' || prev === undefined || next === undefined;
        break;
      case '[':
        escape =
          ctx.inLink || LINK_AHEAD.test(ctx.rest.slice(i)) || (i === 0 && ctx.atItemStart && /^\[[ xX]\]/.test(text));
        break;
      case ']':
        escape = ctx.inLink;
        break;
    }
    out += escape ? `\\${c}` : c;
  }
  if (ctx.startOfLine) out = escapeLineStart(out);
  return out;
}

/**
 * At the start of a line (a block's first line, or the line after a line break), text must
 * not read as a heading, quote, list item, fence, thematic break, setext underline or table
 * delimiter row. Leading spaces are dropped: the reader drops them too.
 */
function escapeLineStart(text: string): string {
  const line = text.replace(/^[ \t]+/, '');
  if (/^#{1,6}(?:[ \t]|$)/.test(line) || /^>/.test(line) || /^[-+](?:[ \t]|$)/.test(line)) return `\\${line}`;
  const ordered = /^(\d{1,9})([.)])(?=[ \t]|$)/.exec(line);
  if (ordered) return `${ordered[1]}\\${line.slice(ordered[1].length)}`;
  if (/^[-=:| \t]*$/.test(line) && /[-=]/.test(line)) return `\\${line}`;
  return line;
}

function offsetOf(parent: Node, index: number): number {
  let offset = 0;
  for (let i = 0; i < index; i++) offset += parent.child(i).nodeSize;
  return offset;
}

/**
 * The shortest fence that no line of the code could close: backquotes, or tildes when the
 * language holds a backquote (a backquote fence's info string cannot).
 */
function fenceFor(code: string, language: string): string {
  const mark = language.includes('`') ? '~' : '`';
  let longest = 0;
  const runs = mark === '`' ? /^ {0,3}(`{3,})/gm : /^ {0,3}(~{3,})/gm;
  for (const [, run] of code.matchAll(runs)) longest = Math.max(longest, run.length);
  return mark.repeat(Math.max(3, longest + 1));
}

/** A list's marker, told apart from the list right before it: two lists with one marker would read as one. */
function listMarker(node: Node, parent: Node, index: number): string {
  const previous = index > 0 ? parent.child(index - 1) : null;
  const before =
    previous && ['bulletList', 'taskList', 'orderedList'].includes(previous.type.name)
      ? listMarker(previous, parent, index - 1)
      : null;
  const choices: Record<string, [string, string]> = {
    bulletList: ['-', '+'],
    taskList: ['*', '-'],
    orderedList: ['.', ')'],
  };
  const [usual, other] = choices[node.type.name];
  return before === usual ? other : usual;
}

/**
 * A list item's blocks. An item whose first block is another kind of block (a heading, a
 * fence, a quote) holds an empty paragraph first, as the document requires: it is left out,
 * so that the block follows the marker on its line ("- # Title") and reads back into the item.
 */
function renderItem(state: MarkdownSerializerState, node: Node): void {
  const first = node.firstChild;
  const skip = node.childCount > 1 && first?.type.name === 'paragraph' && first.content.size === 0;
  node.forEach((child, _offset, i) => {
    if (!(skip && i === 0)) state.render(child, node, i);
  });
}

/** A link destination: as written when it can be, in angle brackets when it has spaces. */
function destination(href: string): string {
  let depth = 0;
  let balanced = true;
  for (const c of href) {
    if (c === '(') depth++;
    else if (c === ')' && --depth < 0) balanced = false;
  }
  balanced &&= depth === 0;
  const escaped = href.replace(balanced ? /\\(?=[!-/:-@[-`{-~])/g : /[()]|\\(?=[!-/:-@[-`{-~])/g, '\\$&');
  return /\s/.test(href) ? `<${escaped.replace(/[<>]/g, '\\$&')}>` : escaped;
}

function serializer(): MarkdownSerializer {
  const inlineMark = (delimiter: string) => ({
    open: delimiter,
    close: delimiter,
    mixable: true,
    expelEnclosingWhitespace: true,
  });

  return new MarkdownSerializer(
    {
      paragraph(state, node) {
        state.renderInline(node);
        state.closeBlock(node);
      },
      heading(state, node) {
        const w = state as WriterState;
        state.write(`${'#'.repeat(Number(node.attrs.level))} `);
        state.renderInline(node, false);
        // A run of # at the end of a heading would read as its closing sequence.
        w.out = w.out.replace(/(\s)(#+)$/, '$1\\$2');
        state.closeBlock(node);
      },
      blockquote(state, node) {
        state.wrapBlock('> ', null, node, () => state.renderContent(node));
      },
      codeBlock(state, node) {
        const code = node.textContent;
        const language = (node.attrs.language as string | null) ?? '';
        const fence = fenceFor(code, language);
        // The reader takes backslash escapes out of the info string, so a backslash is doubled.
        state.write(`${fence}${language.replace(/\\(?=[!-/:-@[-`{-~])/g, '\\\\')}\n`);
        if (code) {
          state.text(code, false);
          state.ensureNewLine();
        }
        state.write(fence);
        state.closeBlock(node);
      },
      horizontalRule(state, node) {
        state.write('---');
        state.closeBlock(node);
      },
      bulletList(state, node, parent, index) {
        const marker = listMarker(node, parent, index);
        state.renderList(node, '  ', () => `${marker} `);
      },
      orderedList(state, node, parent, index) {
        const start = Number(node.attrs.start ?? 1);
        const width = String(start + node.childCount - 1).length + 2;
        const delimiter = listMarker(node, parent, index);
        state.renderList(node, ' '.repeat(width), (i) => `${start + i}${delimiter} `);
      },
      listItem(state, node) {
        renderItem(state, node);
      },
      taskList(state, node, parent, index) {
        const marker = listMarker(node, parent, index);
        state.renderList(node, '  ', (i) => (node.child(i).attrs.checked ? `${marker} [x] ` : `${marker} [ ] `));
      },
      taskItem(state, node) {
        state.renderContent(node);
      },
      table(state, node) {
        const w = state as WriterState;
        const width = Math.max(...mapChildren(node, (row) => cellsOf(row).length));
        node.forEach((row, _, r) => {
          const cells = cellsOf(row).map((cell) => renderCell(w, cell));
          while (cells.length < width) cells.push('');
          state.write(`| ${cells.join(' | ')} |`);
          state.ensureNewLine();
          if (r === 0) {
            state.write(`| ${Array.from({ length: width }, () => '---').join(' | ')} |`);
            state.ensureNewLine();
          }
        });
        state.closeBlock(node);
      },
      hardBreak(state, _node, parent, index) {
        const w = state as WriterState;
        if (w.inCell || parent.type.name === 'heading') {
          state.write(' ');
          return;
        }
        // A break at the very end of a block cannot be written: the reader would drop it.
        let last = true;
        for (let i = index + 1; i < parent.childCount && last; i++) last = parent.child(i).type.name === 'hardBreak';
        if (last) return;
        // An empty line would end the paragraph, so a break on an empty line is a backslash.
        const previous = index > 0 ? parent.child(index - 1) : null;
        const emptyLine = !previous || previous.type.name === 'hardBreak';
        state.write(emptyLine ? '\\\n' : '\n');
      },
      text(state, node, parent, index) {
        const w = state as WriterState;
        const startOfLine = !w.inCell && (w.atBlockStart || w.atBlank() || w.closed != null);
        const from = offsetOf(parent, index);
        const text = (node.text ?? '').replace(/\n/g, ' ');
        const escaped = escapeText(text, {
          startOfLine,
          inLink: node.marks.some((mark) => mark.type.name === 'link'),
          rest: parent.textBetween(from, parent.content.size, ' ', ' '),
          atItemStart: /(?:^|\n)[ >]*- $/.test(w.out),
        });
        state.text(escaped, false);
      },
    },
    {
      bold: inlineMark('**'),
      italic: inlineMark('*'),
      strike: inlineMark('~~'),
      highlight: inlineMark('=='),
      link: {
        open: '[',
        close: (_state: MarkdownSerializerState, mark: Mark) => {
          const title = mark.attrs.title as string | null;
          const href = String(mark.attrs.href ?? '');
          return `](${destination(href)}${title ? ` "${title.replace(/["\\]/g, '\\$&')}"` : ''})`;
        },
        mixable: true,
      },
      code: {
        open: (_state: MarkdownSerializerState, _mark: Mark, parent: Node, index: number) =>
          backticksFor(parent.child(index), 'open'),
        close: (_state: MarkdownSerializerState, _mark: Mark, parent: Node, index: number) =>
          backticksFor(parent.child(index - 1), 'close'),
        escape: false,
      },
    },
    { hardBreakNodeName: 'hardBreak', strict: false },
  );
}

function mapChildren<T>(node: Node, f: (child: Node) => T): T[] {
  const out: T[] = [];
  node.forEach((child) => out.push(f(child)));
  return out;
}

/** A row's cells, a merged cell counting as its spanned columns (the extra ones empty). */
function cellsOf(row: Node): (Node | null)[] {
  const cells: (Node | null)[] = [];
  row.forEach((cell) => {
    cells.push(cell);
    for (let i = 1; i < Number(cell.attrs.colspan ?? 1); i++) cells.push(null);
  });
  return cells;
}

/** One cell's inline Markdown on one line, with every pipe escaped (code spans too). */
function renderCell(state: WriterState, cell: Node | null): string {
  if (!cell) return '';
  const saved = { out: state.out, delim: state.delim, closed: state.closed, inCell: state.inCell };
  const parts: string[] = [];
  cell.forEach((block) => {
    state.out = '';
    state.delim = '';
    state.closed = null;
    state.inCell = true;
    if (block.isTextblock) state.renderInline(block, false);
    else state.text(block.textContent);
    parts.push(state.out.replace(/\n/g, ' ').trim());
  });
  Object.assign(state, saved);
  return parts.filter(Boolean).join(' ').replace(/\|/g, '\\|');
}

/** Backquotes around inline code: one more than the longest run inside, padded when needed. */
function backticksFor(node: Node, side: 'open' | 'close'): string {
  const text = node.isText ? (node.text ?? '') : '';
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const ticks = '`'.repeat(longest + 1);
  const pad = longest > 0 || /^ .*[^ ].* $/.test(text) ? ' ' : '';
  return side === 'open' ? ticks + pad : pad + ticks;
}

// ----------------------------------------------------------------------------------------

const cache = new WeakMap<Schema, NotesMarkdown>();

/** The reader and writer of notes for an editor schema (one pair per schema). */
export function notesMarkdown(schema: Schema): NotesMarkdown {
  let pair = cache.get(schema);
  if (!pair) {
    const read = parser(schema);
    const write = serializer();
    pair = {
      parse: (markdown) => read.parse(markdown),
      serialize: (doc) => write.serialize(doc, { tightLists: true }).replace(/^\n+/, '').replace(/\s+$/, ''),
    };
    cache.set(schema, pair);
  }
  return pair;
}
