import { afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma } from '../../i18n/translate';
import {
  clockView,
  countdownStart,
  dueHasTime,
  dueLabel,
  isOverdue,
  popupSide,
  presetLabel,
  rowActions,
  statusName,
} from './rules';

afterEach(() => fijarIdioma('es'));

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const SEED = '00000000-0000-4000-8000-0000000000';

describe('status names', () => {
  it.each([
    [`${SEED}10`, 'Inicio', 'Not started'],
    [`${SEED}11`, 'En proceso', 'In progress'],
    [`${SEED}12`, 'Finalizada', 'Done'],
    // A renamed seed, a seed carrying another seed's name and a user's own "Inicio" stay as typed.
    [`${SEED}10`, 'Por hacer', 'Por hacer'],
    [`${SEED}12`, 'Inicio', 'Inicio'],
    ['user-status', 'Inicio', 'Inicio'],
  ])('%s named %s reads %s in English', (id, name, english) => {
    expect(statusName({ id, name })).toBe(name);
    fijarIdioma('en');
    expect(statusName({ id, name })).toBe(english);
  });
});

describe('the clock display', () => {
  const base = { elapsedMs: 0, runningSince: null, timerMs: 0, startedAt: null, done: false };
  const now = 1_000_000;
  it.each([
    ['never started', base, false, null],
    ['countdown set, not started', { ...base, timerMs: 600_000 }, false, ['00:10:00', 'Tiempo restante']],
    ['countdown set, compact', { ...base, timerMs: 600_000 }, true, null],
    [
      'running',
      { ...base, startedAt: 0, runningSince: now - 65_000, elapsedMs: 3_600_000 },
      true,
      ['01:01:05', 'Tiempo transcurrido'],
    ],
    [
      'paused with time',
      { ...base, startedAt: 0, elapsedMs: 5_000 },
      true,
      ['00:00:05', 'En pausa · tiempo acumulado'],
    ],
    [
      'paused countdown',
      { ...base, startedAt: 0, elapsedMs: 5_000, timerMs: 60_000 },
      false,
      ['00:00:55', 'En pausa · tiempo restante'],
    ],
    [
      'done with time',
      { ...base, startedAt: 0, elapsedMs: 5_000, done: true },
      false,
      ['00:00:05', 'Tiempo transcurrido'],
    ],
    ['done with time, compact', { ...base, startedAt: 0, elapsedMs: 5_000, done: true }, true, null],
  ])('%s', (_, task, compact, expected) => {
    const view = clockView(task, now, compact);
    expect(view && [view.time, view.tooltip]).toEqual(expected);
  });
});

describe('due dates', () => {
  const now = at(2026, 3, 10, 12, 0);
  it.each([
    // dueAt, done, has a time, overdue
    [at(2026, 3, 10), false, false, false], // today without time: due at the end of the day
    [at(2026, 3, 9), false, false, true],
    [at(2026, 3, 10, 12, 0), false, true, true], // the due minute itself
    [at(2026, 3, 10, 12, 1), false, true, false],
    [at(2026, 3, 10, 0, 30), false, true, true],
    [at(2026, 3, 9), true, false, false], // done is never overdue
  ])('%s done=%s', (dueAt, done, timed, overdue) => {
    expect([dueHasTime(dueAt), isOverdue(dueAt, done, now)]).toEqual([timed, overdue]);
  });

  it('writes the time only when the date has one', () => {
    expect(dueLabel(at(2026, 3, 10))).not.toContain(',');
    expect(dueLabel(at(2026, 3, 10, 9, 5))).toMatch(/, 09:05$/);
  });
});

describe('the countdown editor', () => {
  it.each([
    // timerMs, marked preset, custom open, hours, minutes
    [0, null, false, 0, 0],
    [5 * 60_000, 5, false, 0, 5],
    [120 * 60_000, 120, false, 2, 0],
    [90 * 60_000, null, true, 1, 30],
    [25 * 60_000 + 20_000, null, true, 0, 25],
  ])('%i ms', (timerMs, preset, custom, hours, minutes) => {
    expect(countdownStart(timerMs)).toEqual({ preset, custom, hours, minutes });
  });

  it('labels presets in minutes, whole hours in hours', () => {
    expect([5, 45, 60, 120].map(presetLabel)).toEqual(['5 min', '45 min', '1 h', '2 h']);
  });
});

describe('the row menu', () => {
  const open = { done: false, startedAt: null, runningSince: null };
  it.each([
    [open, true, 'details edit timer block priority pin delete'],
    [open, false, 'details edit timer priority pin delete'],
    [{ ...open, startedAt: 1, runningSince: 1 }, false, 'details edit timer priority restart pin delete'],
    [{ ...open, startedAt: 1 }, false, 'details edit timer priority restart pin delete'],
    [{ ...open, startedAt: 1, done: true }, true, 'details edit block priority pin delete'],
  ])('%o with blocks=%s', (task, hasBlocks, actions) => {
    expect(rowActions(task, hasBlocks).join(' ')).toBe(actions);
  });
});

describe('pop-up side', () => {
  it.each([
    [{ top: 100, bottom: 130 }, 800, 'bottom'],
    [{ top: 600, bottom: 630 }, 800, 'top'], // 170 px below, more above
    [{ top: 100, bottom: 130 }, 300, 'bottom'], // short below, but even less above
  ])('%o in %i px', (anchor, height, side) => {
    expect(popupSide(anchor, height, 280)).toBe(side);
  });
});
