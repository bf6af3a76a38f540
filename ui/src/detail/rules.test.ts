import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma } from '../i18n/translate';
import type { Session } from '../work/time/api';
import {
  addableProperties,
  countdownButton,
  dueChipLabel,
  durationLabel,
  footerSummary,
  groupSessionsByDay,
  playButton,
  remindersChipLabel,
} from './rules';

const zone = process.env.TZ;
// Set before the tables below are built: their instants are local times of this zone.
process.env.TZ = 'America/Mexico_City';
afterAll(() => {
  process.env.TZ = zone;
});
afterEach(() => fijarIdioma('es'));

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const MIN = 60_000;
const session = (id: string, startedAt: number, endedAt: number | null): Session => ({
  id,
  taskId: 't',
  startedAt,
  endedAt,
});

describe('sessions by day', () => {
  it('groups by the local start day, newest day first, a running one counted up to now', () => {
    const now = at(2026, 3, 11, 0, 30);
    const days = groupSessionsByDay(
      [
        session('a', at(2026, 3, 9, 9), at(2026, 3, 9, 10)),
        // Crosses midnight: it belongs to the day it started on, with its whole length.
        session('b', at(2026, 3, 10, 23, 30), at(2026, 3, 11, 0, 15)),
        session('c', at(2026, 3, 10, 8), at(2026, 3, 10, 8, 20)),
        session('d', at(2026, 3, 11, 0, 20), null),
      ],
      now,
    );
    expect(days.map((d) => [d.day, d.sessions.map((s) => s.id).join(''), d.totalMs / MIN])).toEqual([
      ['2026-03-11', 'd', 10],
      ['2026-03-10', 'bc', 65],
      ['2026-03-09', 'a', 60],
    ]);
  });

  it('keys days by local date, not by UTC', () => {
    // 20:00 local on the 31st is already the next day in UTC.
    const days = groupSessionsByDay([session('a', at(2026, 12, 31, 20), at(2026, 12, 31, 21))], 0);
    expect(days.map((d) => d.day)).toEqual(['2026-12-31']);
  });
});

describe('the footer', () => {
  const idle = { elapsedMs: 0, runningSince: null, timerMs: 0, startedAt: null, done: false };
  const now = at(2026, 3, 10, 12);
  it.each([
    ['stopwatch never started', idle, 'start', 'Poner en marcha el cronómetro'],
    ['stopwatch running', { ...idle, startedAt: 1, runningSince: now - MIN }, 'pause', 'Pausar cronómetro'],
    ['stopwatch paused', { ...idle, startedAt: 1, elapsedMs: MIN }, 'resume', 'Reanudar cronómetro'],
    ['countdown never started', { ...idle, timerMs: 5 * MIN }, 'start', 'Poner en marcha el temporizador'],
    [
      'countdown running',
      { ...idle, timerMs: 5 * MIN, startedAt: 1, runningSince: now },
      'pause',
      'Pausar temporizador',
    ],
    [
      'countdown paused',
      { ...idle, timerMs: 5 * MIN, startedAt: 1, elapsedMs: MIN },
      'resume',
      'Reanudar temporizador',
    ],
    ['countdown reached', { ...idle, timerMs: 5 * MIN, startedAt: 1, elapsedMs: 5 * MIN }, 'restart', 'Reiniciar'],
  ])('%s: the play button %s', (_, task, action, label) => {
    expect(playButton(task, now)).toEqual({ action, label });
  });

  it.each([
    ['reached', { ...idle, timerMs: MIN, startedAt: 1, elapsedMs: MIN }, 3, MIN, 'Tiempo cumplido'],
    ['running', { ...idle, startedAt: 1, runningSince: now }, 3, MIN, 'Registrando…'],
    ['no sessions', idle, 0, 0, 'Sin sesiones todavía'],
    ['one session, none today', { ...idle, startedAt: 1, elapsedMs: MIN }, 1, 0, '1 sesión'],
    ['sessions today', { ...idle, startedAt: 1, elapsedMs: MIN }, 4, 95 * MIN, '4 sesiones · hoy 1 h 35 min'],
  ])('summary when %s', (_, task, sessions, todayMs, text) => {
    expect(footerSummary(task, now, sessions, todayMs)).toBe(text);
  });

  it.each([
    [0, '0 min'],
    [59 * MIN + 59_000, '59 min'],
    [60 * MIN, '1 h'],
    [125 * MIN, '2 h 5 min'],
  ])('%i ms reads %s', (ms, text) => {
    expect(durationLabel(ms)).toBe(text);
  });

  it('names the countdown button by the countdown, in both languages', () => {
    expect(countdownButton(0).label).toBe('Temporizador');
    expect(countdownButton(90 * MIN)).toEqual({
      label: 'Temporizador de 1 h 30 min',
      tooltip: 'Cambiar o quitar el temporizador',
    });
    fijarIdioma('en');
    expect(countdownButton(25 * MIN).label).toBe('Timer: 25 min');
  });
});

describe('the add-property menu', () => {
  const bare = { dueAt: null, repeat: null, priority: null, parentId: null, tags: [] };
  const names = (task: Parameters<typeof addableProperties>[0]) =>
    addableProperties(task)
      .map((p) => p.property + (p.needsDate ? '*' : ''))
      .join(' ');
  it.each([
    ['nothing set', bare, 'due reminders* repeat* priority tags'],
    ['a due date', { ...bare, dueAt: 1 }, 'reminders repeat priority tags'],
    ['a subtask', { ...bare, parentId: 'p' }, 'due reminders* priority tags'],
    [
      'everything set',
      {
        dueAt: 1,
        repeat: 'day:1',
        priority: 'low' as const,
        parentId: null,
        tags: [{ id: 'g', name: 'x', color: '' }],
      },
      'reminders',
    ],
  ])('%s', (_, task, expected) => {
    expect(names(task as Parameters<typeof addableProperties>[0])).toBe(expected);
  });
});

describe('chips', () => {
  it('writes the due date with its year, and the time only when it has one', () => {
    expect(dueChipLabel(at(2026, 3, 10))).toBe('10 mar 2026');
    expect(dueChipLabel(at(2026, 3, 10, 9, 5))).toBe('10 mar 2026, 09:05');
  });

  it('reads one reminder by its label and several by their count', () => {
    const r = (leadAmount: number) => ({
      id: String(leadAmount),
      taskId: 't',
      leadAmount,
      leadUnit: 'minute' as const,
      channel: 'native' as const,
      remindAt: null,
    });
    expect(remindersChipLabel([r(0)])).toBe('A la hora de la fecha límite');
    expect(remindersChipLabel([r(15), r(5)])).toBe('2 recordatorios');
  });
});
