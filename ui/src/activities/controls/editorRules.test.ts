import { afterAll, describe, expect, it } from 'vitest';
import {
  addMonths,
  capabilityText,
  channelHint,
  clampReminderAmount,
  customRepeatRule,
  monthGrid,
  nextMonday,
  onDay,
  parseTimeField,
  presetsToOffer,
  reminderAnchorHint,
  repeatEditorStart,
  repeatPresetHint,
  withTime,
} from './editorRules';
import { EMAIL_CAPABILITY_PENDING, EMAIL_CAPABILITY_SIGNED_OUT } from '../../account/emailCapability';

// A zone with daylight saving, so stepping across the change is exercised: in Madrid the
// clocks go forward on 29 March 2026 and back on 25 October 2026.
const zone = process.env.TZ;
// Set before the tables below are built: their instants are local times of this zone.
process.env.TZ = 'Europe/Madrid';
afterAll(() => {
  process.env.TZ = zone;
});

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const local = (ms: number) => {
  const d = new Date(ms);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()];
};

describe('the month grid', () => {
  it.each([
    // year, month (0-11), first cell, index of the 1st, last cell
    ['a month starting on Monday', 2026, 5, '2026-6-1', 0, '2026-7-12'],
    ['a month starting on Sunday', 2026, 2, '2026-2-23', 6, '2026-4-5'],
    ['a month crossing the year', 2025, 11, '2025-12-1', 0, '2026-1-11'],
    ['February of a leap year', 2028, 1, '2028-1-31', 1, '2028-3-12'],
  ])('%s has six Monday-first weeks', (_, year, month, first, indexOfFirst, last) => {
    const grid = monthGrid(year, month);
    const key = (c: { year: number; month: number; day: number }) => `${c.year}-${c.month + 1}-${c.day}`;
    expect(grid).toHaveLength(42);
    expect([key(grid[0]), grid.findIndex((c) => c.inMonth), key(grid[41])]).toEqual([first, indexOfFirst, last]);
    expect(grid.filter((c) => c.inMonth).map((c) => c.day)).toEqual(
      Array.from({ length: new Date(year, month + 1, 0).getDate() }, (_, i) => i + 1),
    );
    // Each row starts on a Monday.
    for (let row = 0; row < 6; row++) {
      const c = grid[row * 7];
      expect(new Date(c.year, c.month, c.day).getDay()).toBe(1);
    }
  });

  it.each([
    [2026, 0, -1, { year: 2025, month: 11 }],
    [2026, 11, 1, { year: 2027, month: 0 }],
    [2026, 2, 13, { year: 2027, month: 3 }],
  ])('moves from %i-%i by %i months', (year, month, delta, expected) => {
    expect(addMonths(year, month, delta)).toEqual(expected);
  });
});

describe('next Monday', () => {
  it.each([
    ['from a Monday: a week later', at(2026, 3, 9, 10), { year: 2026, month: 2, day: 16 }],
    ['from a Sunday: the day after', at(2026, 3, 15, 23, 30), { year: 2026, month: 2, day: 16 }],
    ['from a Wednesday', at(2026, 3, 11), { year: 2026, month: 2, day: 16 }],
    ['across the clock change', at(2026, 3, 27, 9), { year: 2026, month: 2, day: 30 }],
  ])('%s', (_, now, expected) => {
    expect(nextMonday(now)).toEqual(expected);
  });
});

describe('picking a day and setting the time', () => {
  it.each([
    ['a timed date keeps its time', at(2026, 3, 10, 9, 30), [2026, 3, 20, 9, 30]],
    ['keeps it across the spring change', at(2026, 3, 27, 9, 30), [2026, 3, 30, 9, 30]],
    ['keeps it across the autumn change', at(2026, 10, 20, 23, 45), [2026, 10, 26, 23, 45]],
    ['a date without time stays without', at(2026, 3, 10), [2026, 3, 20, 0, 0]],
    ['no date gives the day without time', null, [2026, 3, 20, 0, 0]],
  ])('%s', (_, dueAt, expected) => {
    const day = { year: expected[0], month: expected[1] - 1, day: expected[2] };
    expect(local(onDay(dueAt, day))).toEqual(expected);
  });

  it.each([
    ['sets a time', at(2026, 3, 29), 8 * 60, [2026, 3, 29, 8, 0]],
    ['null removes it', at(2026, 3, 29, 17, 15), null, [2026, 3, 29, 0, 0]],
    ['clamps past the day', at(2026, 3, 10, 17, 15), 5000, [2026, 3, 10, 23, 59]],
  ])('%s', (_, dueAt, minutes, expected) => {
    expect(local(withTime(dueAt, minutes))).toEqual(expected);
  });

  it.each([
    ['08:00', 480],
    ['23:59', 1439],
    ['7:05', 425],
    ['24:00', null],
    ['12:60', null],
    ['', null],
  ])('reads the time field %j', (value, minutes) => {
    expect(parseTimeField(value)).toBe(minutes);
  });
});

describe('reminder amounts', () => {
  it.each([
    ['45', 'minute', 45],
    ['6000', 'minute', 5000],
    [501, 'hour', 500],
    ['800', 'day', 730],
    ['200', 'week', 104],
    ['25', 'month', 24],
    ['2.6', 'hour', 3],
    ['-4', 'day', 0],
    ['0', 'day', 0],
    ['', 'day', 0],
    ['abc', 'minute', 0],
  ] as const)('%j %s reads %i', (value, unit, expected) => {
    expect(clampReminderAmount(value, unit)).toBe(expected);
  });

  it('offers the presets not present on the chosen channel', () => {
    const present = [
      { leadAmount: 15, leadUnit: 'minute', channel: 'native' },
      { leadAmount: 1, leadUnit: 'day', channel: 'email' },
    ] as const;
    const labels = (channel: 'native' | 'email') => presetsToOffer(present, channel).map((p) => p.amount + p.unit);
    expect(labels('native')).toEqual(['5minute', '30minute', '1hour', '2hour', '1day', '2day', '1week', '1month']);
    expect(labels('email')).toEqual(['5minute', '15minute', '30minute', '1hour', '2hour', '2day', '1week', '1month']);
  });
});

describe('reminder hints', () => {
  it('counts from the due time, or from 18:00 on a date without time', () => {
    // The time of day is written in the system's format.
    const hour = (h: number, m: number) =>
      new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(at(2026, 3, 10, h, m));
    expect(reminderAnchorHint(at(2026, 3, 10, 9, 30))).toBe(
      `Los avisos se cuentan desde las ${hour(9, 30)}, la hora de la fecha límite.`,
    );
    expect(reminderAnchorHint(at(2026, 3, 10))).toContain(`desde las ${hour(18, 0)} de ese día`);
  });

  it.each([
    ['signed out, desktop', EMAIL_CAPABILITY_SIGNED_OUT, 'native', /^Las notificaciones .* abierto\.$/],
    [
      'e-mail allowed, desktop',
      { ...EMAIL_CAPABILITY_PENDING, allowed: true, transport: 'managed' },
      'native',
      /abierto\. Para que/,
    ],
    [
      'own mail server',
      { ...EMAIL_CAPABILITY_PENDING, allowed: true, transport: 'smtp' },
      'email',
      /^Se enviará desde tu servidor/,
    ],
    [
      'managed sending',
      { ...EMAIL_CAPABILITY_PENDING, allowed: true, transport: 'managed' },
      'email',
      /^Lo enviará Pluro/,
    ],
  ] as const)('%s', (_, capability, channel, text) => {
    expect(channelHint(capability, channel)).toMatch(text);
  });

  it.each([
    ['ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS', /^Los recordatorios por correo necesitan una cuenta/],
    ['SMTP_NOT_VERIFIED', /^Tienes un servidor de correo configurado pero sin probar/],
    ['ok', /^Ahora mismo no se pueden enviar/],
  ])('explains %s', (reason, text) => {
    expect(capabilityText(reason)).toMatch(text);
  });
});

describe('repeat rules', () => {
  const due = at(2026, 3, 12, 9); // a Thursday
  it.each([
    ['day:1', null],
    ['weekdays', null],
    ['week:1', 'jueves'],
    ['week:2', 'jueves'],
    ['month:1', 'el día 12'],
    ['year:1', '12 mar'],
  ])('hints %s from the due date', (rule, hint) => {
    expect(repeatPresetHint(rule, due)).toBe(hint);
  });

  it.each([
    ['3', 'day', 'day:3'],
    ['1', 'year', 'year:1'],
    ['999', 'week', 'week:999'],
    ['1200', 'month', 'month:999'],
    ['0', 'day', null],
    ['-2', 'day', null],
    ['2.5', 'week', null],
    ['', 'day', null],
    ['x', 'day', null],
  ] as const)('custom %j %s writes %j', (count, unit, rule) => {
    expect(customRepeatRule(count, unit)).toBe(rule);
  });

  it.each([
    [null, { custom: false, count: 3, unit: 'day' }],
    ['week:2', { custom: false, count: 3, unit: 'day' }],
    ['weekdays', { custom: false, count: 3, unit: 'day' }],
    ['month:4', { custom: true, count: 4, unit: 'month' }],
    ['day:07', { custom: false, count: 3, unit: 'day' }],
  ])('opens the custom row for %j as %o', (rule, start) => {
    expect(repeatEditorStart(rule)).toEqual(start);
  });
});
