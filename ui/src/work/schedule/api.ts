// The weekly schedule: named blocks with time slots on weekdays, and today and this week
// against the plan. The core checks every block and slot it stores and answers the totals.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';

/** One weekday's range of minutes after local midnight; never crosses midnight. */
export interface Slot {
  id: string;
  blockId: string;
  /** 0 = Monday … 6 = Sunday. */
  day: number;
  startMinute: number;
  endMinute: number;
}

export interface ScheduleBlock {
  id: string;
  name: string;
  /** A palette colour, or null for the automatic one. */
  color: string | null;
  icon: string | null;
  /** By day, then start. */
  slots: Slot[];
}

/** The editor's block: no id while new; slots without an id are new. */
export interface BlockDraft {
  id?: string | null;
  name: string;
  color?: string | null;
  icon?: string | null;
  slots: { id?: string | null; day: number; startMinute: number; endMinute: number }[];
}

export interface ScheduleWeek {
  now: number;
  from: number;
  to: number;
  /** Monday first, in ms. */
  plannedByWeekday: number[];
  /** The blocks with at least one slot. */
  blocks: { id: string; plannedMs: number; recordedMs: number }[];
}

export interface ScheduleToday {
  now: number;
  /** 0 = Monday. */
  weekday: number;
  from: number;
  to: number;
  /** The blocks with slots today (only today's slots), by the start of their first one. */
  blocks: { block: ScheduleBlock; plannedMs: number; recordedMs: number }[];
}

export interface ScheduleCommands {
  /** The live blocks by name, each with its slots by day and start. */
  listSchedule: { args: WithNow; result: ScheduleBlock[] };
  crearBloque: { args: WithNow<{ name: string; color?: string | null; icon?: string | null }>; result: string };
  guardarBloque: {
    args: WithNow<{ id: string; name: string; color?: string | null; icon?: string | null }>;
    result: null;
  };
  /** Deletes the block's slots, then the block. */
  borrarBloque: { args: WithNow<{ id: string }>; result: null };
  crearFranja: {
    args: WithNow<{ blockId: string; day: number; startMinute: number; endMinute: number }>;
    result: string;
  };
  guardarFranja: {
    args: WithNow<{ id: string; blockId: string; day: number; startMinute: number; endMinute: number }>;
    result: null;
  };
  borrarFranja: { args: WithNow<{ id: string }>; result: null };
  /** The editor's save in one step: the block, then its slots as the form left them. */
  saveScheduleBlock: { args: WithNow<{ block: BlockDraft }>; result: ScheduleBlock };
  scheduleWeek: { args: WithNow; result: ScheduleWeek };
  scheduleToday: { args: WithNow; result: ScheduleToday };
}

export const listSchedule = () => invoke('listSchedule');
export const saveScheduleBlock = (block: BlockDraft) => invoke('saveScheduleBlock', { block });
export const borrarBloque = (id: string) => invoke('borrarBloque', { id });
export const scheduleWeek = () => invoke('scheduleWeek');
export const scheduleToday = () => invoke('scheduleToday');
