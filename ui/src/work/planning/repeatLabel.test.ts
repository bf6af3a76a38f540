import { describe, expect, it } from 'vitest';
import { etiquetaDeRepeticion } from './repeatLabel';

describe('repeat labels', () => {
  it.each([
    ['weekdays', 'De lunes a viernes'],
    ['day:1', 'Cada día'],
    ['week:2', 'Cada 2 semanas'],
    ['year:999', 'Cada 999 años'],
    ['month:0', null],
    ['month:01', null],
    ['hour:1', null],
    ['day:1000', null],
    [null, null],
  ])('%j', (rule, label) => {
    expect(etiquetaDeRepeticion(rule)).toBe(label);
  });
});
