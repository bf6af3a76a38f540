// The attendance and schedule answers, cached once for every screen that shows them. The
// core's `attendance-change` and `schedule-change` events (from any window) and every sync
// refresh them; today's answers are keyed by the local date, so a new day reads afresh.

import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { listen } from '../bridge';
import { afterSync } from '../lib/notifiers';
import { queryClient } from '../lib/queries';
import { attendanceToday, attendanceWeek } from '../work/attendance/api';
import { listSchedule, scheduleToday, scheduleWeek } from '../work/schedule/api';

export const workdayKeys = {
  attendance: ['attendance'] as const,
  schedule: ['schedule'] as const,
};

let conectado = false;

/** Refreshes the cached answers when the core says their rows changed; once per run. */
function conectar(): void {
  if (conectado) return;
  conectado = true;
  const jornada = () => void queryClient.invalidateQueries({ queryKey: workdayKeys.attendance });
  const horario = () => void queryClient.invalidateQueries({ queryKey: workdayKeys.schedule });
  // Recorded time against the plan is part of the schedule's answers, and planned time part
  // of attendance's: each change refreshes both.
  listen('attendance-change', () => {
    jornada();
    horario();
  });
  listen('schedule-change', () => {
    jornada();
    horario();
  });
  afterSync.subscribe(() => {
    jornada();
    horario();
  });
}

/** The local date as YYYY-MM-DD. */
export function localDate(momento: number): string {
  const d = new Date(momento);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function logged<T>(mensaje: string, leer: () => Promise<T>): () => Promise<T> {
  return async () => {
    try {
      return await leer();
    } catch (error) {
      console.error(mensaje, error);
      throw error;
    }
  };
}

export function useAttendanceToday(hoy: string) {
  conectar();
  return useQuery({
    queryKey: [...workdayKeys.attendance, 'today', hoy],
    queryFn: logged('Error cargando jornadas', attendanceToday),
  });
}

/** The week beginning at local midnight `lunes` (epoch ms). */
export function useAttendanceWeek(lunes: number, hoy: string) {
  conectar();
  return useQuery({
    queryKey: [...workdayKeys.attendance, 'week', lunes, hoy],
    queryFn: logged('Error cargando jornadas', () => attendanceWeek(lunes)),
    placeholderData: keepPreviousData,
  });
}

export function useSchedule() {
  conectar();
  return useQuery({
    queryKey: [...workdayKeys.schedule, 'list'],
    queryFn: logged('Error cargando el horario', listSchedule),
  });
}

/**
 * This week against the plan. While a session is open, the recorded time inside the slots
 * grows only during slot windows, so the answer is asked again every second rather than
 * extrapolated here.
 */
export function useScheduleWeek(hoy: string, abierta: boolean) {
  conectar();
  return useQuery({
    queryKey: [...workdayKeys.schedule, 'week', hoy],
    queryFn: logged('Error cargando el horario', scheduleWeek),
    refetchInterval: abierta ? 1000 : false,
  });
}

export function useScheduleToday(hoy: string, abierta: boolean) {
  conectar();
  return useQuery({
    queryKey: [...workdayKeys.schedule, 'today', hoy],
    queryFn: logged('Error cargando el horario', scheduleToday),
    refetchInterval: abierta ? 1000 : false,
  });
}
