import { describe, expect, it } from 'vitest';
import { expandTasks, type Task } from './api';

const tag = (id: string) => ({ id, ownerId: '', spaceId: 's', name: id, color: '#2563eb' });

const record = (id: string, tags: Task['tags']): Task => ({
  id,
  ownerId: '',
  text: `Actividad ${id}`,
  done: id === 'b',
  startedAt: 10,
  finishedAt: null,
  elapsedMs: 5,
  runningSince: null,
  statusId: 'st',
  spaceId: 's',
  blockId: null,
  parentId: id === 'b' ? 'a' : null,
  dueAt: 99,
  repeat: 'week:1',
  notes: 'n',
  priority: 'high',
  pinned: true,
  position: 1.5,
  timerMs: 0,
  createdBy: null,
  tags,
  createdAt: 1,
  updatedAt: 2,
});

describe('the compact activity list', () => {
  it('rebuilds every record whatever the order of the member names, sharing tag records', () => {
    const tags = [tag('g1'), tag('g2')];
    const expected = [record('a', [tags[1], tags[0]]), record('b', [])];
    // The names in an order unlike the record's, as a later core may send them.
    const fields = Object.keys(expected[0])
      .filter((k) => k !== 'tags')
      .reverse();
    const rows = expected.map((t) => [...fields.map((f) => t[f as keyof Task]), t.tags.map((g) => tags.indexOf(g))]);
    const tasks = expandTasks({ fields, tags, rows });
    expect(tasks).toEqual(expected);
    expect(tasks[0].tags[1]).toBe(tags[0]);
  });
});
