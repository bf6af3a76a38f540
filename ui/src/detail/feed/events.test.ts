import { describe, expect, it } from 'vitest';
import type { Attachment, Comment } from '../../work/activities/api';
import type { SessionDay } from '../../work/time/api';
import { buildFeed, feedCount, filterFeed, showAuthors, type FeedFilter } from './events';

const comment = (id: string, createdAt: number, autoria: Comment['autoria'] = 'propio'): Comment => ({
  id,
  ownerId: '',
  taskId: 't',
  createdBy: null,
  body: id,
  attachmentId: null,
  createdAt,
  updatedAt: createdAt,
  enServidor: false,
  editado: false,
  autoria,
  puedeEditar: true,
  puedeBorrar: true,
});

const attachment = (id: string, createdAt: number): Attachment => ({
  id,
  ownerId: '',
  taskId: 't',
  fileName: `${id}.txt`,
  mimeType: 'text/plain',
  storage: 'local',
  sizeBytes: 0,
  objectKey: null,
  localPath: null,
  createdAt,
});

const NOW = 10_000;
const day = (key: string, ...spans: [number, number | null][]): SessionDay => ({
  day: key,
  sessions: spans.map(([startedAt, endedAt], i) => ({ id: `${key}-${i}`, taskId: 't', startedAt, endedAt })),
  totalMs: 0,
});

const kinds = (events: { kind: string; at: number }[]) => events.map((e) => `${e.kind}@${e.at}`);

describe('buildFeed', () => {
  it.each([
    {
      name: 'everything, ordered by time',
      task: { createdAt: 100, done: true, finishedAt: 900 },
      comments: [comment('c1', 500)],
      attachments: [attachment('a1', 300)],
      days: [day('d2', [700, 800]), day('d1', [150, 200], [210, 250])],
      want: ['creada@100', 'sesiones@250', 'archivo@300', 'comentario@500', 'sesiones@800', 'completada@900'],
    },
    {
      name: 'no creation at 0, no completion while open or without a finishing time',
      task: { createdAt: 0, done: false, finishedAt: 900 },
      comments: [],
      attachments: [],
      days: [],
      want: [],
    },
    {
      name: 'done without a finishing time',
      task: { createdAt: 5, done: true, finishedAt: null },
      comments: [],
      attachments: [],
      days: [],
      want: ['creada@5'],
    },
    {
      name: 'a running session ends now',
      task: { createdAt: 1, done: false, finishedAt: null },
      comments: [],
      attachments: [],
      days: [day('d', [2, 3], [4, null])],
      want: ['creada@1', `sesiones@${NOW}`],
    },
    {
      name: 'the same instant keeps creation, comment, file, completion',
      task: { createdAt: 50, done: true, finishedAt: 50 },
      comments: [comment('c', 50)],
      attachments: [attachment('a', 50)],
      days: [],
      want: ['creada@50', 'comentario@50', 'archivo@50', 'completada@50'],
    },
  ])('$name', ({ task, comments, attachments, days, want }) => {
    expect(kinds(buildFeed(task, comments, attachments, days, NOW))).toEqual(want);
  });
});

describe('filterFeed and feedCount', () => {
  const events = buildFeed(
    { createdAt: 1, done: true, finishedAt: 99 },
    [comment('c', 10)],
    [attachment('a', 20)],
    [day('d', [30, 40])],
    NOW,
  );
  it.each<[FeedFilter, string[]]>([
    ['todo', ['creada@1', 'comentario@10', 'archivo@20', 'sesiones@40', 'completada@99']],
    ['comentarios', ['comentario@10']],
    ['archivos', ['archivo@20']],
    ['sesiones', ['sesiones@40']],
  ])('%s', (filter, want) => {
    expect(kinds(filterFeed(events, filter))).toEqual(want);
  });

  it('counts every event but the creation', () => {
    expect(feedCount(events)).toBe(4);
  });
});

describe('showAuthors', () => {
  it.each([
    { shared: false, comments: [comment('a', 1)], want: false },
    { shared: true, comments: [], want: true },
    { shared: false, comments: [comment('a', 1), comment('b', 2, 'otro')], want: true },
    { shared: false, comments: [comment('a', 1, 'ausente')], want: true },
  ])('shared $shared, $comments.length comments → $want', ({ shared, comments, want }) => {
    expect(showAuthors(shared, comments)).toBe(want);
  });
});
