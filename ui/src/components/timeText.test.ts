import { describe, expect, it } from 'vitest';
import { readTime, showTime } from './timeText';

describe('times of day as each language writes them', () => {
  it.each([
    ['00:05', '00:05', '12:05 AM'],
    ['09:30', '09:30', '9:30 AM'],
    ['12:00', '12:00', '12:00 PM'],
    ['15:00', '15:00', '3:00 PM'],
    ['23:59', '23:59', '11:59 PM'],
    ['', '', ''],
  ])('%s reads "%s" in Spanish and "%s" in English', (value, es, en) => {
    expect(showTime(value, 'es')).toBe(es);
    expect(showTime(value, 'en')).toBe(en);
  });

  it.each([
    ['15:05', '15:05'],
    ['1505', '15:05'],
    ['15.05', '15:05'],
    ['15h05', '15:05'],
    ['9', '09:00'],
    ['3:05 pm', '15:05'],
    ['3pm', '15:00'],
    ['3 p. m.', '15:00'],
    ['12 am', '00:00'],
    ['12:30 PM', '12:30'],
    // What is not a time yet, or never is.
    ['24:00', null],
    ['13 pm', null],
    ['9:7', null],
    ['9:60', null],
    ['', null],
    ['tarde', null],
  ])('takes "%s" as %s', (text, value) => {
    expect(readTime(text)).toBe(value);
  });
});
