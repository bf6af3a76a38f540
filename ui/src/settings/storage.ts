// The cloud row of the storage card: how full the account's cloud space is, and what to warn.

/** The used share of the quota in whole percent, and how the line reads it. */
export interface CloudFill {
  pct: number;
  /** `full` from 100 %, `low` from 80 %. */
  level: 'ok' | 'low' | 'full';
}

/**
 * The used share of the quota, rounded; 0 when a figure is missing, the quota is 0 or less,
 * or nothing is used, so a service without a quota never shows a warning.
 */
export function cloudFill(used: number | null | undefined, quota: number | null | undefined): CloudFill {
  if (typeof used !== 'number' || typeof quota !== 'number' || !Number.isFinite(used) || !Number.isFinite(quota))
    return { pct: 0, level: 'ok' };
  if (quota <= 0 || used <= 0) return { pct: 0, level: 'ok' };
  const pct = Math.round((used / quota) * 100);
  return { pct, level: pct >= 100 ? 'full' : pct >= 80 ? 'low' : 'ok' };
}
