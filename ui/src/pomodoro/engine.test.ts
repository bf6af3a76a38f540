import { describe, expect, it } from 'vitest';
import {
  advance,
  catchUp,
  derive,
  formatRemaining,
  INITIAL_STATE,
  load,
  nextAlarms,
  normalizeConfig,
  skip,
  toggle,
  type PomodoroState,
} from './engine';

const MIN = 60_000;
const at = (h: number, m = 0) => new Date(2026, 2, 10, h, m).getTime();
const clock = (ms: number) => new Date(ms).toTimeString().slice(0, 5);

describe('the pomodoro cycle', () => {
  it('runs the default cycle from 9:00 with its breaks and the long break after four sessions', () => {
    const started = toggle(INITIAL_STATE, at(9));
    const seen: string[] = [];
    let s = started;
    // The cycle left running: each tick past a phase end places it in the next phase.
    for (let now = at(9); now <= at(11, 10); now += MIN) {
      const next = catchUp(s, now).state;
      if (next.phase !== s.phase) seen.push(`${clock(now)} ${next.phase} ${next.workDone}`);
      s = next;
    }
    expect(seen).toEqual([
      '09:25 short 1',
      '09:30 work 1',
      '09:55 short 2',
      '10:00 work 2',
      '10:25 short 3',
      '10:30 work 3',
      '10:55 long 0',
      '11:10 work 0',
    ]);
    expect(s.runningSince).toBe(at(11, 10));
    expect(s.tramos.filter((x) => x.completa)).toHaveLength(4);
  });

  it('places a cycle left running for two hours in its phase, each end at its instant, with one sound', () => {
    const s = { ...toggle(INITIAL_STATE, at(9)), taskId: 'a' };
    const { state, ended } = catchUp(s, at(11, 3));
    expect(ended).toBe('work');
    expect([state.phase, state.workDone, state.runningSince]).toEqual(['long', 0, at(10, 55)]);
    expect(state.tramos.map((x) => [clock(x.desde), clock(x.hasta), x.fase])).toEqual([
      ['09:00', '09:25', 'work'],
      ['09:25', '09:30', 'short'],
      ['09:30', '09:55', 'work'],
      ['09:55', '10:00', 'short'],
      ['10:00', '10:25', 'work'],
      ['10:25', '10:30', 'short'],
      ['10:30', '10:55', 'work'],
    ]);
    expect(state.nota).toEqual({ taskId: 'a', at: at(10, 55) });
  });

  it('counts a skipped focus phase only once it ran a minute, marking a paused one with a zero-length stretch', () => {
    const quick = skip({ ...toggle(INITIAL_STATE, at(9)), taskId: 'a' }, at(9) + 30_000);
    expect([quick.phase, quick.workDone, quick.nota]).toEqual(['short', 1, null]);
    expect(quick.tramos).toEqual([{ fase: 'work', desde: at(9), hasta: at(9) + 30_000 }]);
    expect(quick.runningSince).toBe(at(9) + 30_000);

    const paused = toggle({ ...toggle(INITIAL_STATE, at(9)), taskId: 'a' }, at(9, 5));
    const skipped = skip(paused, at(9, 7));
    expect([skipped.phase, skipped.runningSince, skipped.elapsedMs]).toEqual(['short', null, 0]);
    expect(skipped.tramos).toEqual([
      { fase: 'work', desde: at(9), hasta: at(9, 5) },
      { fase: 'work', desde: at(9, 7), hasta: at(9, 7), completa: true },
    ]);
    expect(skipped.nota).toEqual({ taskId: 'a', at: at(9, 7) });
  });

  it('drops stretches older than 36 hours when recording', () => {
    const old = {
      ...INITIAL_STATE,
      tramos: [{ fase: 'work' as const, desde: at(9) - 40 * 60 * MIN, hasta: at(9) - 37 * 60 * MIN }],
    };
    expect(advance(toggle(old, at(9)), at(9, 1)).tramos).toHaveLength(1);
  });

  it.each([
    ['4 minutes later: 6 minutes left', 4, 6 * MIN],
    ['20 minutes later: nothing left', 20, 0],
  ])('comes back paused when reopened %s', (_, away, left) => {
    const running: PomodoroState = { ...INITIAL_STATE, runningSince: at(9) - 15 * MIN };
    const back = load(JSON.stringify(running), at(9, away));
    expect(back.runningSince).toBeNull();
    expect(derive(back, at(9, away)).remaining).toBe(left);
  });

  it('starts the next phase at once after reopening a finished phase', () => {
    const back = load(JSON.stringify({ ...INITIAL_STATE, runningSince: at(9) - 15 * MIN }), at(9, 20));
    const { state } = catchUp(toggle(back, at(9, 21)), at(9, 21));
    expect([state.phase, state.runningSince]).toEqual(['short', at(9, 21)]);
  });

  it('keeps the valid parts of a damaged stored cycle', () => {
    const raw = JSON.stringify({
      phase: 'nap',
      elapsedMs: 'x',
      workDone: 2,
      taskId: 7,
      tramos: [
        { fase: 'work', desde: 5, hasta: 9 },
        { fase: 'work', desde: 9, hasta: 5 },
        { fase: 'x', desde: 1, hasta: 2 },
        null,
      ],
      nota: { taskId: 'a' },
    });
    expect(load(raw, at(9))).toEqual({ ...INITIAL_STATE, workDone: 2, tramos: [{ fase: 'work', desde: 5, hasta: 9 }] });
    expect(load('{', at(9))).toEqual(INITIAL_STATE);
  });

  it.each([
    [
      { work: 0, short: -3, long: 'abc' },
      { work: 25, short: 5, long: 15, sessions: 4 },
    ],
    [
      { work: 200, short: 61, long: 60.4, sessions: 2.6 },
      { work: 180, short: 60, long: 60, sessions: 3 },
    ],
    [null, { work: 25, short: 5, long: 15, sessions: 4 }],
  ])('normalises the configuration %j', (raw, expected) => {
    expect(normalizeConfig(raw)).toEqual(expected);
  });

  it('builds the next eight phase ends in ascending time with their texts', () => {
    const running = { ...toggle(INITIAL_STATE, at(9)), elapsedMs: 5 * MIN };
    const alarms = nextAlarms(running, {
      title: (p) => (p === 'work' ? 'focus over' : 'break over'),
      body: (p, m) => `${p} ${m}`,
    });
    expect(alarms.map((a) => `${clock(a.at)} ${a.title} / ${a.body}`)).toEqual([
      '09:20 focus over / short 5',
      '09:25 break over / work 25',
      '09:50 focus over / short 5',
      '09:55 break over / work 25',
      '10:20 focus over / short 5',
      '10:25 break over / work 25',
      '10:50 focus over / long 15',
      '11:05 break over / work 25',
    ]);
    expect(nextAlarms(toggle(running, at(9, 3)), { title: () => '', body: () => '' })).toEqual([]);
  });

  it.each([
    [0, '00:00'],
    [59_001, '01:00'],
    [25 * MIN, '25:00'],
    [60 * MIN, '1:00:00'],
    [61 * MIN + 500, '1:01:01'],
  ])('shows %i ms left as %s', (ms, text) => {
    expect(formatRemaining(ms)).toBe(text);
  });
});
