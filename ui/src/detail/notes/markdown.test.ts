// @vitest-environment jsdom
import { Editor, type JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { notesExtensions } from './extensions';
import { notesMarkdown } from './markdown';

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((editor) => editor.destroy()));

/** A real editor holding the note, as the detail shows it. */
function editorWith(markdown: string): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: notesExtensions() });
  const doc = notesMarkdown(editor.schema).parse(markdown);
  editor.commands.setContent(doc.toJSON() as JSONContent, { emitUpdate: false });
  editors.push(editor);
  return editor;
}

const written = (editor: Editor) => notesMarkdown(editor.schema).serialize(editor.state.doc);

describe('a note survives loading into the editor and saving unchanged, byte for byte', () => {
  it.each([
    ['inline marks', '**bold** *italic* ~~strike~~ `code` ==highlight== and ***both***'],
    ['marks inside marks', '**bold *and italic* ~~and struck~~** then **==marked bold==**'],
    ['headings 1 to 6', '# One\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six'],
    ['bullet list, nested and tight', '- one\n- two\n  - two and a half\n- three'],
    ['numbered list starting elsewhere', '3. three\n4. four\n   - inside four'],
    ['task list with nested tasks', '* [ ] to do\n* [x] done\n  * [ ] nested\n    * [x] deeper\n* [ ] last'],
    ['task list beside a bullet list', '* [ ] task\n\n- bullet'],
    ['quote with two paragraphs', '> first\n>\n> second'],
    ['code fence with a language', '```ts\nconst a = 1;\n\nconst b = `x`;\n```'],
    ['code fence holding a fence', '````\n```\ninner\n```\n````'],
    ['inline code with backquotes inside', 'run `` a`b `` now'],
    ['single newlines are line breaks', 'line one\nline two\n\nnext paragraph'],
    ['an empty line inside a paragraph', 'before\n\\\nafter'],
    ['line break inside a list item', '- first line\n  second line\n- other'],
    ['links for web and mail', '[site](https://example.com/a_(b)) and [write](mailto:a@b.example "Mail")'],
    ['link with marked text', '[**bold** link](http://example.com)'],
    ['other schemes stay text', '[x](javascript:alert(1)) [y](data:text/html,hi) [z](file:///etc) [w](relative/path)'],
    ['bare addresses stay text', 'see https://example.com and www.example.com or <https://example.com>'],
    ['raw html stays text', '<img src=x onerror=alert(1)> and <script>alert(1)</script> <b>not bold</b>'],
    ['entities stay text', '&amp; &lt;b&gt; &#65;'],
    [
      'escaped markup characters',
      '\\*not italic\\* \\_not\\_ snake_case \\`tick\\` a \\=\\= b \\~\\~no\\~\\~ back\\slash ends with backslash\\\\',
    ],
    ['escaped block starts', '\\# not a heading\n\\> not a quote\n\\- not a list\n1\\. not numbered\n\\---'],
    ['a bullet item that starts like a checkbox', '- \\[ ] literal\n- plain'],
    ['image syntax stays a link with text', '\\![alt](https://example.com/a.png)'],
    ['pipe table', '| Name | Value |\n| --- | --- |\n| a | 1 |\n| b \\| c | `x\\|y` |\n|  | empty first |'],
    ['table inside a list item', '- item\n\n  | a | b |\n  | --- | --- |\n  | 1 | 2 |'],
    ['horizontal rule', 'above\n\n---\n\nbelow'],
    ['heading ending in a hash', '# C#\n\n## issue \\#'],
  ])('%s', (_name, markdown) => {
    expect(written(editorWith(markdown))).toBe(markdown);
  });
});

describe('Markdown in other spellings is written in the dialect', () => {
  it.each([
    ['+ and * bullets become -', '+ a\n+ b\n\ntext\n\n* c', '- a\n- b\n\ntext\n\n- c'],
    ['1) becomes 1.', '1) one\n2) two', '1. one\n2. two'],
    ['a - task list becomes *', '- [ ] open\n- [X] closed', '* [ ] open\n* [x] closed'],
    ['underscores become asterisks', '__bold__ _italic_', '**bold** *italic*'],
    ['loose lists become tight', '- a\n\n- b', '- a\n- b'],
    ['setext headings become #', 'Title\n=====\n\nSub\n---', '# Title\n\n## Sub'],
    ['two-space hard breaks become newlines', 'a  \nb\\\nc', 'a\nb\nc'],
    ['indented code becomes a fence', '    code line', '```\ncode line\n```'],
    ['tilde fences become backquotes', '~~~py\nx\n~~~', '```py\nx\n```'],
    ['table alignment and padding are dropped', '|a|b|\n|:-|-:|\n|1|2|', '| a | b |\n| --- | --- |\n| 1 | 2 |'],
    ['trailing newlines are dropped', 'text\n\n\n', 'text'],
  ])('%s', (_name, markdown, expected) => {
    expect(written(editorWith(markdown))).toBe(expected);
  });
});

describe('documents made in the editor', () => {
  it('keeps spaces around highlighted, bold and struck text outside the marks', () => {
    const editor = editorWith('x  a  y');
    // Select "  a  " (positions 2 to 7 inside the paragraph).
    editor.chain().setTextSelection({ from: 2, to: 7 }).toggleHighlight().toggleBold().run();
    expect(written(editor)).toBe('x  **==a==**  y');
  });

  it('writes a task list made with the toolbar command with asterisks and empty boxes', () => {
    const editor = editorWith('buy milk\n\n- a bullet');
    editor.chain().setTextSelection(2).toggleTaskList().run();
    expect(written(editor)).toBe('* [ ] buy milk\n\n- a bullet');
  });

  it('writes a link given an unsafe address as plain text', () => {
    const editor = editorWith('click');
    editor.chain().setTextSelection({ from: 1, to: 6 }).setLink({ href: 'javascript:alert(1)' }).run();
    expect(written(editor)).toBe('click');
  });

  it('writes a table inserted with the toolbar command as a pipe table with a header row', () => {
    const editor = editorWith('');
    editor.commands.insertTable({ rows: 2, cols: 2, withHeaderRow: true });
    expect(written(editor)).toBe('|  |  |\n| --- | --- |\n|  |  |');
  });
});

describe('notes from other people cannot run or load anything', () => {
  it('shows raw HTML, unsafe links and image syntax as text, with no element or attribute of theirs', () => {
    const editor = editorWith(
      '<img src=x onerror="alert(1)">\n<script>alert(2)</script>\n\n[a](javascript:alert(3)) ![i](https://example.com/i.png)\n\n<iframe src="https://example.com"></iframe> <a href="javascript:alert(4)">x</a>',
    );
    const dom = editor.view.dom;
    expect(dom.querySelectorAll('img, script, iframe, [onerror], [src]')).toHaveLength(0);
    for (const link of dom.querySelectorAll('a')) expect(link.getAttribute('href')).toMatch(/^https:/);
    expect(dom.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(dom.textContent).toContain('<script>alert(2)</script>');
    expect(dom.textContent).toContain('[a](javascript:alert(3))');
  });
});

describe('the clipboard carries Markdown as plain text', () => {
  it('reads pasted plain text as Markdown at the cursor', () => {
    const editor = editorWith('start');
    const { view } = editor;
    const slice = view.someProp('clipboardTextParser', (parse) =>
      parse('**bold** and [x](https://example.com)\n\n* [ ] task', view.state.doc.resolve(6), true, view),
    )!;
    editor.commands.setTextSelection(6);
    view.dispatch(view.state.tr.replaceSelection(slice));
    expect(written(editor)).toBe('start**bold** and [x](https://example.com)\n\n* [ ] task');
  });

  it('writes copied content as Markdown, partial paragraphs and list items included', () => {
    const editor = editorWith('**bold** text\n\n- one\n- two');
    const { view } = editor;
    const copy = (from: number, to: number) =>
      view.someProp('clipboardTextSerializer', (serialize) => serialize(view.state.doc.slice(from, to), view));
    expect(copy(1, 6)).toBe('**bold**');
    expect(copy(0, view.state.doc.content.size)).toBe('**bold** text\n\n- one\n- two');
  });
});

describe('what the writer writes, the reader reads back to the same document', () => {
  it.each([
    ['an item that starts with a heading', '- # Foo\n- Bar\n  ---\n  baz'],
    [
      'an item that starts with an indented code block',
      '1.  A paragraph\n    with two lines.\n\n        indented code\n\n    > A block quote.',
    ],
    ['items that start with a blank line, a fence and code', '-\n  foo\n-\n  ```\n  bar\n  ```\n-\n      baz'],
    ['an item that starts with a fence', '- ```\n  b\n\n\n  ```\n- c'],
    ['an item that is only a fence', '- a\n- ```\n  b\n  ```\n- c'],
    ['an item that starts with a quote', '- > quoted\n- after'],
    ['a heading in a numbered item', '1. ## Two\n2. plain'],
    ['two adjacent bullet lists', '- foo\n- bar\n+ baz'],
    ['two adjacent numbered lists', '1. foo\n2. bar\n3) baz'],
    ['a bullet list after a task list', '* [ ] task\n- bullet'],
    ['a fence whose info string holds backquotes', '``` aa ```\nfoo'],
    ['a fence whose language holds a backquote', '~~~ a`b\ncode\n~~~'],
    ['a link with an empty address', '[link]()'],
    ['a link with an empty address in angle brackets', '[link](<>)'],
  ])('%s', (_name, markdown) => {
    const editor = editorWith(markdown);
    const first: unknown = editor.state.doc.toJSON();
    const again = editorWith(written(editor));
    expect(again.state.doc.toJSON()).toEqual(first);
  });

  it('reads an empty address as text, outside the web and mail rule', () => {
    const dom = editorWith('[link]() and [other](<>)').view.dom;
    expect(dom.querySelectorAll('a')).toHaveLength(0);
    expect(dom.textContent).toBe('[link]() and [other](<>)');
  });
});
