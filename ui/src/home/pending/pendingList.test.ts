import { describe, expect, it } from 'vitest';
import type { ActivityChange, Priority, Task } from '../../work/activities/api';
import type { Space } from '../../work/spaces/api';
import { agrupar, aplanar, aplicarCambio, pendientes } from './pendingList';

const task = (id: string, over: Partial<Task> = {}): Task => ({
  id,
  ownerId: '',
  text: id,
  done: false,
  startedAt: null,
  finishedAt: null,
  elapsedMs: 0,
  runningSince: null,
  statusId: null,
  spaceId: 'a',
  blockId: null,
  parentId: null,
  dueAt: null,
  repeat: null,
  notes: '',
  priority: null,
  pinned: false,
  position: 0,
  timerMs: 0,
  createdBy: null,
  tags: [],
  createdAt: 0,
  ...over,
  updatedAt: 0,
});

const space = (id: string, ownerId = ''): Space => ({ id, ownerId, name: id, icon: null, color: null });

const ids = (list: readonly Task[]) => list.map((t) => t.id);

describe('the pending activities', () => {
  const all = [
    task('old', { createdAt: 1, priority: 'urgent' }),
    task('new', { createdAt: 3 }),
    task('done', { createdAt: 2, done: true, priority: 'urgent' }),
    task('sub', { createdAt: 4, parentId: 'old', priority: 'urgent' }),
    task('mid', { createdAt: 2, priority: 'urgent' }),
  ];
  it.each<[Priority | null, string[]]>([
    [null, ['new', 'mid', 'old']],
    ['urgent', ['mid', 'old']],
    ['low', []],
  ])('with priority %s are the open top-level ones, newest first', (priority, expected) => {
    expect(ids(pendientes(all, priority))).toEqual(expected);
  });
});

describe('one change event', () => {
  const list = [task('c', { createdAt: 30 }), task('a', { createdAt: 10, tags: [] })];
  const cases: [string, ActivityChange, Priority | null, string[], string[]][] = [
    [
      'a new open activity goes in by creation time',
      { tipo: 'creada', tarea: task('b', { createdAt: 20 }) },
      null,
      [],
      ['c', 'b', 'a'],
    ],
    ['the newest goes first', { tipo: 'creada', tarea: task('d', { createdAt: 40 }) }, null, [], ['d', 'c', 'a']],
    ['a subtask stays out', { tipo: 'creada', tarea: task('s', { parentId: 'c' }) }, null, [], ['c', 'a']],
    ['another priority stays out', { tipo: 'creada', tarea: task('h', { priority: 'high' }) }, 'low', [], ['c', 'a']],
    [
      'a known activity is not added twice',
      { tipo: 'creada', tarea: task('a', { createdAt: 10 }) },
      null,
      [],
      ['c', 'a'],
    ],
    [
      'a completion elsewhere takes the row out',
      { tipo: 'guardada', tarea: task('a', { done: true }) },
      null,
      [],
      ['c'],
    ],
    [
      'a completion here keeps it while it leaves',
      { tipo: 'guardada', tarea: task('a', { done: true }) },
      null,
      ['a'],
      ['c', 'a'],
    ],
    [
      'a reopened activity comes back',
      { tipo: 'guardada', tarea: task('r', { createdAt: 20 }) },
      null,
      [],
      ['c', 'r', 'a'],
    ],
    ['a priority taken away takes it out', { tipo: 'guardada', tarea: task('c', { createdAt: 30 }) }, 'low', [], ['a']],
    ['a deletion takes it out', { tipo: 'borrada', id: 'c' }, null, [], ['a']],
    ['a mass change leaves the list to a reload', { tipo: 'varias' }, null, [], ['c', 'a']],
  ];
  it.each(cases)('%s', (_, change, priority, keep, expected) => {
    const start = priority === 'low' ? list.map((t) => ({ ...t, priority: 'low' as const })) : list;
    expect(ids(aplicarCambio(start, change, priority, new Set(keep)))).toEqual(expected);
  });

  it('updates a row in place, keeping its tags when the save carries none', () => {
    const tag = { id: 'g', ownerId: '', spaceId: 'a', name: 'g', color: '#000000' };
    const next = aplicarCambio(
      [task('a', { tags: [tag] })],
      { tipo: 'guardada', tarea: task('a', { text: 'x' }) },
      null,
    );
    expect(next.map((t) => [t.text, t.tags.length])).toEqual([['x', 1]]);
  });
});

describe('grouping by space', () => {
  const list = [
    task('1', { spaceId: 'b' }),
    task('2', { spaceId: 'a' }),
    task('3', { spaceId: 'b' }),
    task('4', { spaceId: 'a', ownerId: 'u' }),
    task('5', { spaceId: 'gone' }),
  ];
  it('follows the sidebar, keeps the order inside, omits empty and unknown spaces', () => {
    const groups = agrupar(list, [space('a', 'u'), space('c'), space('b'), space('a')], new Set(['1', '3']));
    expect(groups.map((g) => [g.key, ids(g.tasks), g.open])).toEqual([
      ['u:a', ['4'], 1],
      [':b', ['1', '3'], 0],
      [':a', ['2'], 1],
    ]);
    expect(aplanar(groups).map((r) => r.key)).toEqual(['g:u:a', '4', 'g::b', '1', '3', 'g::a', '2']);
  });
});
