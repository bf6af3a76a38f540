// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../bridge';
import { queryClient } from '../lib/queries';
import type { Session, SessionDay } from '../work/time/api';
import { useSessionDays } from './useSessions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

vi.mock('../bridge', () => ({ invoke: vi.fn(), listen: () => () => {} }));

const NOW = new Date(2026, 2, 12, 18).getTime();
const session = (taskId: string, hour: number): Session => ({
  id: `${taskId}-${hour}`,
  taskId,
  startedAt: new Date(2026, 2, 12, hour).getTime(),
  endedAt: new Date(2026, 2, 12, hour, 30).getTime(),
});

describe("an activity's sessions in the detail", () => {
  let days: SessionDay[];
  let render: (task: { id: string; runningSince: number | null; elapsedMs: number }) => void;
  let unmount: () => void;
  // Each read answers when the test says so.
  let answers: Map<string, (sessions: Session[] | Error) => void>;
  const shownIds = () => days.flatMap((d) => d.sessions.map((s) => s.id));

  beforeEach(() => {
    queryClient.clear();
    answers = new Map();
    vi.mocked(invoke).mockImplementation(
      ((_name: string, args: { taskId: string }) =>
        new Promise((resolve, reject) => {
          answers.set(args.taskId, (value) => (value instanceof Error ? reject(value) : resolve(value)));
        })) as never,
    );
    const root = createRoot(document.createElement('div'));
    function Probe({ task }: { task: { id: string; runningSince: number | null; elapsedMs: number } }) {
      days = useSessionDays(task, NOW);
      return null;
    }
    render = (task) =>
      act(() =>
        root.render(
          <QueryClientProvider client={queryClient}>
            <Probe task={task} />
          </QueryClientProvider>,
        ),
      );
    unmount = () => act(() => root.unmount());
  });
  afterEach(() => {
    unmount();
    vi.restoreAllMocks();
  });

  const answer = (taskId: string, value: Session[] | Error) =>
    act(async () => {
      answers.get(taskId)!(value);
      await Promise.resolve();
    });

  it("keep the activity's own sessions while its clock changes, and never show another's", async () => {
    render({ id: 'a', runningSince: null, elapsedMs: 0 });
    await answer('a', [session('a', 9)]);
    expect(shownIds()).toEqual(['a-9']);

    // Its clock stopped: the sessions shown stay until the new read arrives.
    render({ id: 'a', runningSince: null, elapsedMs: 60_000 });
    expect(shownIds()).toEqual(['a-9']);
    await answer('a', [session('a', 9), session('a', 11)]);
    expect([...shownIds()].sort()).toEqual(['a-11', 'a-9']);

    // Another activity: nothing until its own sessions arrive.
    render({ id: 'b', runningSince: null, elapsedMs: 0 });
    expect(shownIds()).toEqual([]);
    await answer('b', [session('b', 14)]);
    expect(shownIds()).toEqual(['b-14']);
  });

  it('logs a failed read and shows no sessions', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render({ id: 'c', runningSince: null, elapsedMs: 0 });
    await answer('c', new Error('disco'));
    expect(shownIds()).toEqual([]);
    expect(logged).toHaveBeenCalledWith('Error cargando las sesiones de la actividad', expect.any(Error));
  });
});
