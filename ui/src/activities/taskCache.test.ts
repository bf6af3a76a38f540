import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../bridge';
import { activityChanges } from '../lib/notifiers';
import { queryClient, queryKeys } from '../lib/queries';
import type { Task } from '../work/activities/api';
import type { Reminder } from '../work/planning/api';
import type { Tag } from '../work/spaces/api';
import {
  completions,
  connectTaskCache,
  dropTasks,
  readRunningTask,
  spaceTasksKey,
  takeReminders,
  takeTask,
  type Completion,
} from './taskCache';

vi.mock('../bridge', () => ({ invoke: vi.fn(), listen: () => () => {} }));

/** The core's answers, by command, for the reads of the running card. */
function answering(answers: Partial<Record<'getRunningTask' | 'getTask', Task | null>>): void {
  vi.mocked(invoke).mockImplementation(((name: 'getRunningTask' | 'getTask') => {
    const answer = answers[name];
    return Promise.resolve(answer ? { ...answer, tags: [] } : null);
  }) as never);
}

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

  it('keep the newer record when two saves answer out of order', () => {
    queryClient.setQueryData(SPACE, [task('a', { dueAt: 1, updatedAt: 100 })]);
    queryClient.setQueryData(queryKeys.liveTasks, [task('a', { dueAt: 1, updatedAt: 100 })]);
    takeTask(task('a', { dueAt: 3, updatedAt: 300 }), { add: false, tags: 'record' }); // the later save
    takeTask(task('a', { dueAt: 2, updatedAt: 200 }), { add: false, tags: 'record' }); // the earlier, last
    expect(queryClient.getQueryData<Task[]>(SPACE)?.[0].dueAt).toBe(3);
    expect(queryClient.getQueryData<Task[]>(queryKeys.liveTasks)?.[0].dueAt).toBe(3);
    takeTask(task('a', { dueAt: 4, updatedAt: 300 }), { add: false, tags: 'record' }); // same moment: taken
    expect(queryClient.getQueryData<Task[]>(SPACE)?.[0].dueAt).toBe(4);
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

describe('the list of every live activity', () => {
  const live = () => (queryClient.getQueryData<Task[]>(queryKeys.liveTasks) ?? []).map((t) => t.id);
  const start = () =>
    queryClient.setQueryData(queryKeys.liveTasks, [task('c', { createdAt: 30 }), task('a', { createdAt: 10 })]);
  const created = (t: Task) => activityChanges.emit({ tipo: 'creada', tarea: t });

  it.each<[string, Task, string[]]>([
    ['a new activity goes in by creation time', task('b', { createdAt: 20 }), ['c', 'b', 'a']],
    ['the newest goes first', task('d', { createdAt: 40 }), ['d', 'c', 'a']],
    ['the oldest goes last', task('z', { createdAt: 1 }), ['c', 'a', 'z']],
    ['one created at the same instant follows the core in going by id', task('0', { createdAt: 30 }), ['0', 'c', 'a']],
    ['a known activity is not added twice', task('a', { createdAt: 10 }), ['c', 'a']],
  ])('%s', (_, incoming, expected) => {
    connectTaskCache();
    start();
    const [c] = queryClient.getQueryData<Task[]>(queryKeys.liveTasks) ?? [];
    created(incoming);
    expect(live()).toEqual(expected);
    expect(queryClient.getQueryData<Task[]>(queryKeys.liveTasks)?.find((t) => t.id === 'c')).toBe(c);
  });

  it('replaces a saved row in place, keeping its tags, and drops a deleted one', () => {
    connectTaskCache();
    queryClient.setQueryData(queryKeys.liveTasks, [task('c', { tags: [TAG] }), task('a')]);
    activityChanges.emit({ tipo: 'guardada', tarea: task('c', { text: 'renamed' }) });
    expect(queryClient.getQueryData<Task[]>(queryKeys.liveTasks)?.[0]).toMatchObject({ text: 'renamed', tags: [TAG] });
    activityChanges.emit({ tipo: 'borrada', id: 'c' });
    expect(live()).toEqual(['a']);
  });
});

describe('the running card', () => {
  const running = (id: string, changes: Partial<Task> = {}) => task(id, { startedAt: 1, runningSince: 1, ...changes });
  const followed = () => queryClient.getQueryData<Task | null>(queryKeys.running);
  const follow = (t: Task | null) => queryClient.setQueryData(queryKeys.running, t);

  it.each<[string, Task, string | null]>([
    ['follows an activity started elsewhere', running('b'), 'b'],
    ['keeps following its activity once paused', task('a', { startedAt: 1, elapsedMs: 5 }), 'a'],
    ['lets go of its activity once completed', task('a', { startedAt: 1, done: true }), null],
    ['ignores a save of another stopped activity', task('b'), 'a'],
  ])('%s', (_, saved, expected) => {
    follow(running('a'));
    takeTask(saved, { add: false, tags: 'kept' });
    expect(followed()?.id ?? null).toBe(expected);
  });

  it('shows the tags the cached lists hold, which the core leaves out of its record', async () => {
    queryClient.setQueryData(SPACE, [task('a', { tags: [TAG] })]);
    answering({ getRunningTask: running('a') });
    expect((await readRunningTask())?.tags).toEqual([TAG]);
    follow(running('a', { tags: [TAG] }));
    takeTask(running('a', { elapsedMs: 9 }), { add: false, tags: 'kept' }); // an event: no tags
    expect(followed()?.tags).toEqual([TAG]);
  });

  it('after a pause with nothing else running, reads its activity again, and drops it once done', async () => {
    follow(task('a', { startedAt: 1, tags: [TAG] }));
    answering({ getRunningTask: null, getTask: task('a', { startedAt: 1, elapsedMs: 7 }) });
    expect(await readRunningTask()).toMatchObject({ id: 'a', elapsedMs: 7, tags: [TAG] });
    answering({ getRunningTask: null, getTask: task('a', { done: true }) });
    expect(await readRunningTask()).toBeNull();
  });

  it('lets go of an activity deleted, or whose parent was', () => {
    follow(running('s', { parentId: 'p' }));
    dropTasks(new Set(['p']));
    expect(followed()).toBeNull();
  });
});
