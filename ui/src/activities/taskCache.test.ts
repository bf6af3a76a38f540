import { afterEach, describe, expect, it } from 'vitest';
import { queryClient, queryKeys } from '../lib/queries';
import type { Task } from '../work/activities/api';
import type { Reminder } from '../work/planning/api';
import type { Tag } from '../work/spaces/api';
import { completions, dropTasks, spaceTasksKey, takeReminders, takeTask, type Completion } from './taskCache';

const TAG: Tag = { id: 'g1', ownerId: '', spaceId: 's1', name: 'cliente', color: '#2563eb' };

function task(id: string, changes: Partial<Task> = {}): Task {
  return {
    id,
    ownerId: '',
    text: id,
    done: false,
    startedAt: null,
    finishedAt: null,
    elapsedMs: 0,
    runningSince: null,
    statusId: 'open',
    spaceId: 's1',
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
    updatedAt: 0,
    ...changes,
  };
}

const SPACE = spaceTasksKey('', 's1');
const list = () => queryClient.getQueryData<Task[]>(SPACE) ?? [];

function told(): Completion[] {
  const heard: Completion[] = [];
  completions.subscribe((c) => heard.push(c));
  return heard;
}

afterEach(() => queryClient.clear());

describe('the activities in the cache', () => {
  it('replace only the changed record, so rows drawn from the others stay drawn', () => {
    const [a, b, c] = [task('a'), task('b'), task('c')];
    queryClient.setQueryData(SPACE, [a, b, c]);
    queryClient.setQueryData(queryKeys.liveTasks, [a, b]);
    takeTask(task('b', { text: 'renamed' }), { add: true, tags: 'record' });
    expect(list().map((t) => t.text)).toEqual(['a', 'renamed', 'c']);
    expect(list()[0]).toBe(a);
    expect(list()[2]).toBe(c);
    expect(queryClient.getQueryData<Task[]>(queryKeys.liveTasks)?.[1].text).toBe('renamed');
  });

  it('put a new activity at the head of its own space only', () => {
    queryClient.setQueryData(SPACE, [task('a')]);
    queryClient.setQueryData(spaceTasksKey('', 's2'), [task('x', { spaceId: 's2' })]);
    takeTask(task('n'), { add: true, tags: 'record' });
    takeTask(task('ghost'), { add: false, tags: 'kept' }); // an event for a list that never held it
    expect(list().map((t) => t.id)).toEqual(['n', 'a']);
    expect(queryClient.getQueryData<Task[]>(spaceTasksKey('', 's2'))?.map((t) => t.id)).toEqual(['x']);
  });

  it('leave a new activity already taken from its answer as it is when its creation is announced', () => {
    queryClient.setQueryData(SPACE, [task('a')]);
    const answer = task('n', { tags: [TAG] });
    takeTask(answer, { add: true, tags: 'record' });
    const drawn = list();
    takeTask(task('n'), { add: true, tags: 'record', replace: false });
    expect(list()).toBe(drawn);
    expect(list()[0].tags).toEqual([TAG]);
  });

  it.each([
    ['an event keeps the cached tags', 'kept', [], ['cliente']],
    ['an answer without tags keeps them', 'record', [], ['cliente']],
    ['an answer of the tag editor clears them', 'answer', [], []],
  ] as const)('%s', (_, source, incoming, expected) => {
    queryClient.setQueryData(SPACE, [task('a', { tags: [TAG] })]);
    takeTask(task('a', { tags: [...incoming] }), { add: false, tags: source });
    expect(list()[0].tags.map((g) => g.name)).toEqual(expected);
  });

  it('tell a completion once, whichever of the answer and the event comes first', () => {
    const heard = told();
    queryClient.setQueryData(SPACE, [task('a', { statusId: 'open' })]);
    const done = task('a', { done: true, statusId: 'final' });
    takeTask(done, { add: true, tags: 'record' }); // the command's answer
    takeTask(done, { add: false, tags: 'kept' }); // the change event of the same save
    expect(heard).toEqual([{ task: done, statusBefore: 'open' }]);
    takeTask(task('a'), { add: false, tags: 'kept' }); // reopened: nothing to tell
    expect(heard).toHaveLength(1);
  });

  it('drop a removed activity with its subtasks and reminders from every list', () => {
    const reminder: Reminder = {
      id: 'r1',
      taskId: 'a',
      channel: 'native',
      leadAmount: 1,
      leadUnit: 'hour',
      remindAt: 0,
    };
    queryClient.setQueryData(SPACE, [task('a'), task('a1', { parentId: 'a' }), task('b')]);
    queryClient.setQueryData(queryKeys.reminders, { a: [reminder], b: [] });
    dropTasks(new Set(['a']));
    expect(list().map((t) => t.id)).toEqual(['b']);
    expect(queryClient.getQueryData(queryKeys.reminders)).toEqual({ b: [] });
    takeReminders('b', [reminder]);
    expect(queryClient.getQueryData(queryKeys.reminders)).toEqual({ b: [reminder] });
  });
});
