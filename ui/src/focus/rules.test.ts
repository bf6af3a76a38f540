import { describe, expect, it } from 'vitest';
import type { Session } from '../work/time/api';
import {
  appendToNotes,
  joinLines,
  matchingTasks,
  mergeStretches,
  minutesDisplay,
  normalizeGoal,
  readGoal,
  todayFocus,
  type FocusTask,
} from './rules';

const at = (h: number, m = 0, day = 10) => new Date(2026, 2, day, h, m).getTime();
const MIN = 60_000;
const session = (from: number, to: number | null): Session => ({ id: 's', taskId: 't', startedAt: from, endedAt: to });

describe("today's focus", () => {
  it('counts a pomodoro run during a stopwatch once', () => {
    const totals = todayFocus(
      [session(at(10, 10), at(10, 40))],
      [],
      {
        phase: 'work',
        runningSince: null,
        tramos: [{ fase: 'work', desde: at(10), hasta: at(10, 25), completa: true }],
      },
      at(0),
      at(12),
    );
    expect(totals).toEqual({ focusMs: 40 * MIN, completed: 1 });
  });

  it('clips a stretch that began yesterday and adds the running clocks and the running focus phase', () => {
    const totals = todayFocus(
      [session(at(23, 50, 9), at(0, 15)), session(at(11), null)],
      [{ runningSince: at(11, 30) }],
      { phase: 'work', runningSince: at(11, 50), tramos: [{ fase: 'short', desde: at(9), hasta: at(9, 5) }] },
      at(0),
      at(12),
    );
    expect(totals.focusMs).toBe(15 * MIN + 60 * MIN);
  });

  it('merges touching stretches and drops empty ones', () => {
    expect(
      mergeStretches(
        [
          { from: 5, to: 10 },
          { from: 0, to: 5 },
          { from: 20, to: 20 },
          { from: 8, to: 12 },
        ],
        0,
        100,
      ),
    ).toEqual([{ from: 0, to: 12 }]);
  });
});

describe('the goal and the minutes display', () => {
  it.each([
    [90 * MIN, '1 h 30 min'],
    [4 * 60 * MIN, '4 h'],
    [59 * MIN + 59_000, '59 min'],
  ])('shows %i ms as %s', (ms, text) => {
    expect(minutesDisplay(ms)).toBe(text);
  });

  it.each([
    [null, 4],
    ['abc', 4],
    ['0.2', 4],
    ['17', 4],
    ['2.5', 2.5],
  ])('reads the stored goal %s as %f hours', (raw, hours) => {
    expect(readGoal(raw)).toBe(hours);
  });

  it('rounds a new goal to the half hour within range', () => {
    expect([0.1, 2.74, 20].map(normalizeGoal)).toEqual([0.5, 2.5, 16]);
  });
});

describe('the answer appended to the notes', () => {
  it.each([
    ['terminé la intro\nfalta el cierre', 'terminé la intro. falta el cierre'],
    ['terminé la intro,\n\n  falta el cierre  ', 'terminé la intro, falta el cierre'],
    ['¡listo!\nsiguiente', '¡listo! siguiente'],
  ])('joins %j as %j', (text, joined) => {
    expect(joinLines(text)).toBe(joined);
  });

  it('becomes the notes when empty, else follows them after a blank line', () => {
    expect(appendToNotes('  ', 'hecho', 'Sesión de enfoque', '10 mar, 10:25')).toBe(
      '**Sesión de enfoque · 10 mar, 10:25** — hecho',
    );
    expect(appendToNotes('Plan\n\n', 'hecho', 'Sesión de enfoque', '10 mar, 10:25')).toBe(
      'Plan\n\n**Sesión de enfoque · 10 mar, 10:25** — hecho',
    );
  });
});

describe('searching the activity chooser', () => {
  const focusTask = (id: string, text: string, spaceName: string) => ({ id, text, spaceName }) as FocusTask;
  const tasks = [
    focusTask('a', 'Llamar al dentista', 'Personal'),
    focusTask('b', 'Pedir cita: Dentista infantil', 'Casa'),
    focusTask('c', 'Revisión del presupuesto', 'Trabajo'),
    focusTask('d', 'Pagar la factura', 'Casa'),
  ];
  it.each([
    ['', ['a', 'b', 'c', 'd']],
    ['dentista', ['a', 'b']],
    ['DENTISTA inf', ['b']],
    ['revision', ['c']],
    ['casa', ['b', 'd']],
    ['  ', ['a', 'b', 'c', 'd']],
    ['fontanero', []],
  ])('"%s" finds %j, in their order', (query, ids) => {
    expect(matchingTasks(tasks, query).map((x) => x.id)).toEqual(ids);
  });
});
