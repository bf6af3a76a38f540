// The byte format follows the system's number format: checked with the default format forced
// to a point and to a comma as the decimal separator.
import { afterEach, describe, expect, it, vi } from 'vitest';

const RealNumberFormat = Intl.NumberFormat;

async function formatIn(locale: string) {
  vi.resetModules();
  vi.stubGlobal('Intl', {
    ...Intl,
    NumberFormat: function NumberFormat(given: string | undefined, options?: Intl.NumberFormatOptions) {
      return new RealNumberFormat(given ?? locale, options);
    },
  });
  return (await import('./format')).formatearTamano;
}

afterEach(() => vi.unstubAllGlobals());

describe('file sizes', () => {
  it.each([
    [0, '0 bytes', '0 bytes'],
    [-3, '0 bytes', '0 bytes'],
    [Number.NaN, '0 bytes', '0 bytes'],
    [999, '999 bytes', '999 bytes'],
    [1000, '1 KB', '1 KB'],
    [1500, '1.5 KB', '1,5 KB'],
    [9960, '10 KB', '10 KB'],
    [812_400, '812 KB', '812 KB'],
    [999_600, '1 MB', '1 MB'],
    [2_345_000_000, '2.3 GB', '2,3 GB'],
    [5e15, '5,000 TB', '5.000 TB'],
  ])('%s bytes read "%s" with a point and "%s" with a comma', async (bytes, point, comma) => {
    expect((await formatIn('en-US'))(bytes)).toBe(point);
    expect((await formatIn('de-DE'))(bytes)).toBe(comma);
  });
});
