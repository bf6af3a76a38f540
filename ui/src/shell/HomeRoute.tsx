// The space screen as the shell composes it: the home page with the activity detail and the
// workday's strip and badge. Loaded with the page, on its first visit.

import { ActivityDetail } from '../detail/ActivityDetail';
import { AttendanceStrip, SessionBadge } from '../attendance/AttendanceStrip';
import { HomePage } from '../home/HomePage';
import type { HomeSlots } from '../home/slots';

const SLOTS: HomeSlots = { Detail: ActivityDetail, Strip: AttendanceStrip, Badge: SessionBadge };

export function HomeRoute() {
  return <HomePage slots={SLOTS} />;
}
