import { describe, expect, it } from 'vitest';
import type { Priority, Task } from '../../work/activities/api';
import type { Space } from '../../work/spaces/api';
import { groupBySpace, flattenGroups, pendingOf } from './pendingList';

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
    expect(ids(pendingOf(all, priority))).toEqual(expected);
  });

  it('keep a row completed here while it leaves, and only that one', () => {
    expect(ids(pendingOf(all, 'urgent', new Set(['done'])))).toEqual(['done', 'mid', 'old']);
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
    const groups = groupBySpace(list, [space('a', 'u'), space('c'), space('b'), space('a')], new Set(['1', '3']));
    expect(groups.map((g) => [g.key, ids(g.tasks), g.open])).toEqual([
      ['u:a', ['4'], 1],
      [':b', ['1', '3'], 0],
      [':a', ['2'], 1],
    ]);
    expect(flattenGroups(groups).map((r) => r.key)).toEqual(['g:u:a', '4', 'g::b', '1', '3', 'g::a', '2']);
  });
});
