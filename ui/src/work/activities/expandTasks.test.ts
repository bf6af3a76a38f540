import { describe, expect, it } from 'vitest';
import { expandTasks, type CompactTasks, type Task } from './api';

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

type Columns = CompactTasks['columns'];

/** The records as columns, each written plain or as distinct values with positions. */
function encode(tasks: Task[], tags: Task['tags'], coded: boolean): CompactTasks {
  const columns: Record<string, unknown> = {};
  for (const key of Object.keys(tasks[0]) as (keyof Task)[]) {
    const values = tasks.map((t) => (key === 'tags' ? t.tags.map((g) => tags.indexOf(g)) : t[key]));
    if (!coded) {
      columns[key] = values;
      continue;
    }
    const distinct = [...new Set(values.map((v) => JSON.stringify(v)))];
    columns[key] =
      distinct.length === 1
        ? { values: [values[0]] }
        : {
            values: distinct.map((v) => JSON.parse(v) as unknown),
            index: values.map((v) => distinct.indexOf(JSON.stringify(v))),
          };
  }
  return { count: tasks.length, tags, columns: columns as unknown as Columns };
}

describe('the compact activity list', () => {
  const tags = [tag('g1'), tag('g2')];
  const expected = [record('a', [tags[1], tags[0]]), record('b', []), record('c', [tags[1], tags[0]])];

  it.each([
    ['plain columns', false],
    ['columns of distinct values', true],
  ])('rebuilds every record from %s, sharing tag records', (_, coded) => {
    const tasks = expandTasks(encode(expected, tags, coded));
    expect(tasks).toEqual(expected);
    expect(tasks[0].tags[1]).toBe(tags[0]);
  });

  it('gives activities with the same tags one list that cannot be changed through either', () => {
    const [a, b, c] = expandTasks(encode(expected, tags, true));
    expect(a.tags).toBe(c.tags);
    expect(b.tags).toEqual([]);
    expect(() => a.tags.push(tags[0])).toThrow();
  });

  it('reads an empty space', () => {
    const empty = { count: 0, tags: [], columns: encode(expected, tags, false).columns };
    for (const key of Object.keys(empty.columns)) (empty.columns as Record<string, unknown>)[key] = [];
    expect(expandTasks(empty)).toEqual([]);
  });
});
