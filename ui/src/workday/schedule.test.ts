import { describe, expect, it } from 'vitest';
import {
  ERROR_FIN_ANTES,
  ERROR_SOLAPE,
  errorDeFranjas,
  horasDeLaRejilla,
  nuevaFranja,
  rangoDeLaLinea,
} from './schedule';

const f = (day: number, desde: string, hasta: string) => {
  const m = (x: string) => Number(x.slice(0, 2)) * 60 + Number(x.slice(3));
  return { day, startMinute: m(desde), endMinute: m(hasta) };
};

describe('the week grid', () => {
  it.each([
    ['no slots', [], [7, 21]],
    ['one slot 09:00–10:00 is widened to six hours, later first', [f(0, '09:00', '10:00')], [8, 14]],
    ['a late slot is widened earlier once the day ends', [f(0, '22:00', '23:30')], [18, 24]],
    ['an early and a late slot', [f(0, '06:30', '08:00'), f(3, '17:00', '20:15')], [5, 22]],
  ])('%s', (_, slots, hours) => {
    expect(horasDeLaRejilla(slots)).toEqual(hours);
  });
});

describe('the editor', () => {
  it.each([
    ['a night shift entered as one slot', [f(0, '22:00', '02:00')], ERROR_FIN_ANTES],
    ['a slot that ends where it starts', [f(0, '09:00', '09:00')], ERROR_FIN_ANTES],
    ['two slots of a day that overlap', [f(0, '09:00', '13:00'), f(0, '12:30', '14:00')], ERROR_SOLAPE],
    ['a night shift as two slots', [f(0, '22:00', '23:59'), f(1, '00:00', '02:00')], null],
    ['touching slots', [f(0, '09:00', '10:00'), f(0, '10:00', '11:00')], null],
    ['no slots at all', [], null],
  ])('%s', (_, slots, error) => {
    expect(errorDeFranjas(slots)).toBe(error);
  });

  it.each([
    [
      'proposes the first free weekday with the last hours',
      [f(0, '08:00', '12:00'), f(1, '10:00', '14:00')],
      f(2, '10:00', '14:00'),
    ],
    ['starts on Monday 09:00–13:00', [], f(0, '09:00', '13:00')],
    [
      'goes back to Monday when every day has a slot',
      [0, 1, 2, 3, 4, 5, 6].map((d) => f(d, '07:00', '08:00')),
      f(0, '07:00', '08:00'),
    ],
  ])('"Añadir franja" %s', (_, slots, next) => {
    expect(nuevaFranja(slots)).toEqual(next);
  });
});

describe('the day line', () => {
  it('spans 06:00–22:00 unless a slot or piece reaches past it, to whole hours', () => {
    expect(rangoDeLaLinea([])).toEqual([360, 1320]);
    expect(rangoDeLaLinea([{ desde: 5 * 60 + 30, hasta: 23 * 60 + 10 }])).toEqual([300, 1440]);
  });
});
