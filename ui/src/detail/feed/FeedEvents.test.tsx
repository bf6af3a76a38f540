// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { TooltipProvider } from '../../components/Tooltip';
import type { Comment } from '../../work/activities/api';
import type { PeopleDirectory } from '../../work/profile/api';
import { FeedEventRow } from './FeedEvents';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
});

const NOW = Date.UTC(2026, 4, 10, 12);

/** u3 is known by name and picture; u4 only by an empty entry, which names nobody. */
const PEOPLE: PeopleDirectory = {
  u3: { name: 'Ana Ruiz', email: 'ana@example.com', avatar: 'data:image/png;base64,AAAA' },
  u4: { name: '', email: '', avatar: null },
};

function renderComment(over: Partial<Comment>, authors: boolean): HTMLElement {
  const comment: Comment = {
    id: 'c',
    ownerId: '',
    taskId: 't',
    createdBy: null,
    body: 'texto',
    attachmentId: null,
    createdAt: NOW - 30_000,
    updatedAt: NOW - 30_000,
    enServidor: false,
    editado: false,
    autoria: 'propio',
    puedeEditar: true,
    puedeBorrar: true,
    ...over,
  };
  host = document.body.appendChild(document.createElement('ol'));
  root = createRoot(host);
  act(() =>
    root!.render(
      <TooltipProvider>
        <FeedEventRow
          event={{ kind: 'comentario', at: comment.createdAt, key: 'c', comment }}
          now={NOW}
          authors={authors}
          own={null}
          people={PEOPLE}
          busy={null}
          onSave={() => Promise.resolve(true)}
          onDelete={() => undefined}
        />
      </TooltipProvider>,
    ),
  );
  return host;
}

const buttons = (el: HTMLElement) => [...el.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));

describe('a comment in the feed', () => {
  it.each([
    { name: 'own, alone', over: {}, authors: false, author: null, actions: ['Editar', 'Borrar'] },
    { name: 'own, among others', over: {}, authors: true, author: 'Tú', actions: ['Editar', 'Borrar'] },
    {
      name: "another member's in the user's space",
      over: { autoria: 'otro', createdBy: 'u2', puedeEditar: false },
      authors: true,
      author: 'Otra persona',
      actions: ['Borrar'],
    },
    {
      name: "another member's in a shared space",
      over: { autoria: 'otro', createdBy: 'u2', puedeEditar: false, puedeBorrar: false },
      authors: true,
      author: 'Otra persona',
      actions: [],
    },
    {
      name: 'by a person the directory names',
      over: { autoria: 'otro', createdBy: 'u3', puedeEditar: false, puedeBorrar: false },
      authors: true,
      author: 'Ana Ruiz',
      actions: [],
    },
    {
      name: 'by a person the directory holds without a name',
      over: { autoria: 'otro', createdBy: 'u4', puedeEditar: false, puedeBorrar: false },
      authors: true,
      author: 'Otra persona',
      actions: [],
    },
    {
      name: 'from someone who left',
      over: { autoria: 'ausente', enServidor: true, puedeEditar: false, puedeBorrar: false, editado: true },
      authors: true,
      author: 'Alguien que ya no está en Pluro',
      actions: [],
    },
  ] as { name: string; over: Partial<Comment>; authors: boolean; author: string | null; actions: string[] }[])(
    '$name',
    ({ over, authors, author, actions }) => {
      const el = renderComment(over, authors);
      expect(el.querySelector('.feed-author')?.textContent ?? null).toBe(author);
      expect(buttons(el)).toEqual(actions);
      expect(el.textContent).toContain('ahora mismo');
      expect(el.textContent?.includes('editado')).toBe(over.editado === true);
    },
  );

  it("shows a named person's picture as the comment's glyph", () => {
    const el = renderComment({ autoria: 'otro', createdBy: 'u3', puedeEditar: false }, true);
    expect(el.querySelector('.feed-glyph img')?.getAttribute('src')).toBe(PEOPLE.u3.avatar);
  });

  it('keeps markup in the body as text', () => {
    const body = '<img src=x onerror="window.__pwned=1">\n<b>negrita</b>';
    const el = renderComment({ body }, false);
    expect(el.querySelector('img, b, script, a')).toBeNull();
    expect(el.querySelector('.feed-comment-text')?.textContent).toBe(body);
  });

  it('makes only the web addresses of the body links, to a new window', () => {
    const body = 'Ver **esto**: https://example.com/doc. Y [x](javascript:alert(1))';
    const el = renderComment({ body }, false);
    const links = [...el.querySelectorAll('.feed-comment-text a')];
    expect(links.map((a) => [a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')])).toEqual([
      ['https://example.com/doc', '_blank', 'noopener noreferrer'],
    ]);
    expect(el.querySelector('.feed-comment-text')?.textContent).toBe(body);
  });
});
