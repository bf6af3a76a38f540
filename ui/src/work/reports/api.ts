// The reports of the profile page: every series of one period and scope, computed in the
// core over the store at the moment of the call (that moment is the reports' "now").

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';

export type ReportDays = 7 | 30 | 90;

/** A stretch of the period: a local day, or seven of them for 90 days. */
export interface ReportBucket {
  /** Its first local day, YYYY-MM-DD. */
  key: string;
  start: number;
  end: number;
}

/**
 * A row of a ranked list. `kind` says how to name it: `item` by its label, `none` by the
 * card's own "without" text, `other` as the sum of the rest, `deleted` as an activity gone.
 */
export interface RankedEntry {
  kind: 'item' | 'none' | 'other' | 'deleted';
  label: string;
  color: string | null;
  value: number;
  /** The status, tag, block or activity; for priorities the priority's key. */
  id: string | null;
}

export interface ReportSeries {
  now: number;
  days: ReportDays;
  buckets: ReportBucket[];
  created: number[];
  completed: number[];
  /** Milliseconds per bucket. */
  tracked: number[];
  workday: number[];
  /** The weekly schedule's planned time on each bucket's days. */
  planned: number[];
  totals: { created: number; completed: number; trackedMs: number; activeBuckets: number };
  deadlines: { onTime: number; late: number; overdueOpen: number };
  byStatus: RankedEntry[];
  byPriority: RankedEntry[];
  byTag: RankedEntry[];
  byBlock: RankedEntry[];
  /** Today, 1-3 days, 4-7 days, 1-4 weeks, over a month. */
  age: [number, number, number, number, number];
  untouched: { id: string; text: string; days: number }[];
  timeByTag: RankedEntry[];
  timeByActivity: RankedEntry[];
  /** Attendance sessions over 16 hours left out of the workday series. */
  workdayLeftOut: number;
  hasAttendance: boolean;
  hasSchedule: boolean;
}

export interface ReportsCommands {
  reportSeries: {
    args: WithNow<{ days: ReportDays; spaceId?: string | null; ownerId?: string | null }>;
    result: ReportSeries;
  };
}

export function reportSeries(days: ReportDays, scope: { spaceId: string; ownerId: string } | null) {
  return invoke('reportSeries', { days, spaceId: scope?.spaceId ?? null, ownerId: scope?.ownerId ?? null });
}
