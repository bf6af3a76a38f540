import { afterEach, describe, expect, it } from 'vitest';
import {
  formatearFecha,
  formatearDiaCompleto,
  formatearFechaLarga,
  formatearHora,
  formatearHoraCompacta,
  formatearRangoDeFechas,
  formatearTamano,
  haceCuanto,
  inicioDeSemana,
  nombresDeDias,
  diaDeSemana,
  tiempoRelativo,
  tituloDeMes,
} from './format';
import { fijarIdioma, type Idioma } from './translate';

afterEach(() => fijarIdioma('es'));

function en<T>(idioma: Idioma, f: () => T): T {
  fijarIdioma(idioma);
  return f();
}

describe('texts that follow the interface language', () => {
  const cases: [string, () => unknown, unknown, unknown][] = [
    // what, value, Spanish, English
    ['narrow weekday names, Monday first', () => nombresDeDias('narrow'), 'LMXJVSD'.split(''), 'MTWTFSS'.split('')],
    [
      'short weekday names, capitalised and without a dot',
      () => nombresDeDias('short'),
      ['Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb', 'Dom'],
      ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'],
    ],
    [
      'long weekday names',
      () => nombresDeDias('long'),
      ['lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado', 'domingo'],
      ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'],
    ],
    [
      'day and short month',
      () => formatearFecha(new Date(2021, 0, 4), { day: 'numeric', month: 'short' }),
      '4 ene',
      'Jan 4',
    ],
    [
      'weekday, day and month in full',
      () => formatearDiaCompleto(new Date(2026, 11, 17)),
      'jueves, 17 de diciembre',
      'Thursday, December 17',
    ],
    [
      'a range of days',
      () => formatearRangoDeFechas(new Date(2026, 11, 14), new Date(2026, 11, 20), { day: 'numeric', month: 'short' }),
      '14–20 dic',
      'Dec 14\u2009–\u200920',
    ],
    ['a calendar month title stays Spanish', () => tituloDeMes(2021, 8), 'septiembre 2021', 'septiembre 2021'],
  ];
  it.each(cases)('%s', (_what, value, es, english) => {
    expect(en('es', value)).toEqual(es);
    expect(en('en', value)).toEqual(english);
  });
});

describe('texts in the system locale, whatever the language', () => {
  const momento = new Date(2021, 0, 4, 9, 5);
  it.each([
    ['time of day', () => formatearHora(momento)],
    ['long date', () => formatearFechaLarga(momento)],
    ['compact time of day', () => formatearHoraCompacta(momento)],
    ['file size', () => formatearTamano(1500)],
  ])('%s', (_what, value) => {
    expect(en('en', value)).toBe(en('es', value));
  });

  it('writes the time of day with two-digit hour and minute', () => {
    expect(formatearHora(momento)).toMatch(/09.05/);
  });

  it('writes the compact time without spaces, the day period glued on in lower case', () => {
    const compacta = formatearHoraCompacta(new Date(2021, 0, 4, 21, 30));
    expect(compacta).not.toMatch(/\s/);
    expect(compacta).toMatch(/^(9:30[a-z]+|21.30)$/);
  });
});

describe('file sizes in decimal units', () => {
  const coma = new Intl.NumberFormat(undefined).formatToParts(1.5).find((p) => p.type === 'decimal')!.value;
  it.each([
    [0, '0 bytes'],
    [-5, '0 bytes'],
    [Number.NaN, '0 bytes'],
    [999, '999 bytes'],
    [1000, '1 KB'],
    [1500, '1.5 KB'],
    [9_940, '9.9 KB'],
    [9_960, '10 KB'],
    [12_345, '12 KB'],
    [999_499, '999 KB'],
    [999_600, '1 MB'],
    [2_500_000, '2.5 MB'],
    [3_000_000_000, '3 GB'],
    [1_500_000_000_000, '1.5 TB'],
  ])('%d bytes → %s', (bytes, texto) => {
    expect(formatearTamano(bytes)).toBe(texto.replace('.', coma));
  });
});

describe('Monday-first weeks', () => {
  it.each([
    [new Date(2021, 0, 4, 15), 0, new Date(2021, 0, 4)],
    [new Date(2021, 0, 10, 23, 59), 6, new Date(2021, 0, 4)],
    [new Date(2021, 2, 3), 2, new Date(2021, 2, 1)],
    [new Date(2021, 0, 1), 4, new Date(2020, 11, 28)],
  ])('%s', (fecha, dia, lunes) => {
    expect(diaDeSemana(fecha)).toBe(dia);
    expect(inicioDeSemana(fecha)).toEqual(lunes);
  });
});

describe('relative times', () => {
  const ahora = new Date(2021, 5, 15, 12, 0).getTime();
  const hora = (m: number) => formatearHora(m);
  const hoy = new Date(2021, 5, 15, 9, 5).getTime();
  const ayer = new Date(2021, 5, 14, 23, 30).getTime();
  const enero = new Date(2021, 0, 4, 9, 5).getTime();
  const otroAnio = new Date(2020, 0, 4, 9, 5).getTime();

  it.each([
    ['feed, 59 s', () => tiempoRelativo(ahora - 59_000, ahora), 'ahora mismo', 'just now'],
    ['feed, a moment ahead', () => tiempoRelativo(ahora + 5_000, ahora), 'ahora mismo', 'just now'],
    ['feed, 1 min', () => tiempoRelativo(ahora - 60_000, ahora), 'hace 1 min', '1 min ago'],
    ['feed, 59 min 59 s', () => tiempoRelativo(ahora - 3_599_000, ahora), 'hace 59 min', '59 min ago'],
    ['feed, earlier today', () => tiempoRelativo(hoy, ahora), `Hoy, ${hora(hoy)}`, `Today, ${hora(hoy)}`],
    ['feed, yesterday', () => tiempoRelativo(ayer, ahora), `Ayer, ${hora(ayer)}`, `Yesterday, ${hora(ayer)}`],
    ['feed, this year', () => tiempoRelativo(enero, ahora), `4 ene, ${hora(enero)}`, `Jan 4, ${hora(enero)}`],
    [
      'feed, another year',
      () => tiempoRelativo(otroAnio, ahora),
      `4 ene 2020, ${hora(otroAnio)}`,
      `Jan 4, 2020, ${hora(otroAnio)}`,
    ],
    ['sync, never', () => haceCuanto(null, ahora), 'nunca', 'never'],
    ['sync, 59 s', () => haceCuanto(ahora - 59_000, ahora), 'hace unos segundos', 'a few seconds ago'],
    ['sync, 5 min', () => haceCuanto(ahora - 5 * 60_000 - 30_000, ahora), 'hace 5 min', '5 min ago'],
    ['sync, 23 h 59 min', () => haceCuanto(ahora - 86_340_000, ahora), 'hace 23 h', '23 h ago'],
  ])('%s', (_what, value, es, english) => {
    expect(en('es', value)).toBe(es);
    expect(en('en', value)).toBe(english);
  });

  it('gives an older sync as date and time in the interface language', () => {
    const es = en('es', () => haceCuanto(otroAnio, ahora));
    expect(es).toMatch(/^4\/1\/2020/);
    expect(en('en', () => haceCuanto(otroAnio, ahora))).toMatch(/^1\/4\/2020/);
  });
});
