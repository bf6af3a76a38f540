import { describe, expect, it } from 'vitest';
import { cloudFill } from './storage';

describe('the cloud row of the storage card', () => {
  it.each([
    { used: 0, quota: 1000, pct: 0, level: 'ok' },
    { used: 500, quota: 0, pct: 0, level: 'ok' },
    { used: 500, quota: -1, pct: 0, level: 'ok' },
    { used: undefined, quota: 1000, pct: 0, level: 'ok' },
    { used: 794, quota: 1000, pct: 79, level: 'ok' },
    { used: 795, quota: 1000, pct: 80, level: 'low' },
    { used: 995, quota: 1000, pct: 100, level: 'full' },
    { used: 1500, quota: 1000, pct: 150, level: 'full' },
  ])('$used of $quota is $pct% ($level)', ({ used, quota, pct, level }) => {
    expect(cloudFill(used, quota)).toEqual({ pct, level });
  });
});
