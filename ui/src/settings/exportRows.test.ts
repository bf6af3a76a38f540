import { afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import type { Status } from '../work/spaces/api';
import { exportRows } from './exportRows';

afterEach(() => fijarIdioma('es'));

const HOUR = 3_600_000;
const NOW = new Date(2026, 4, 20, 18, 0, 0).getTime();
const AT_0905 = new Date(2026, 4, 20, 9, 5, 0).getTime();

const STATUSES: Status[] = [
  { id: 'st-review', ownerId: '', spaceId: 's', name: 'En revisión', color: '#64748b', isFinal: false },
];

function task(extra: Partial<Task>): Task {
  return {
    id: 'a',
    ownerId: '',
    text: 'Informe',
    done: false,
    startedAt: null,
    finishedAt: null,
    elapsedMs: 0,
    runningSince: null,
    statusId: null,
    spaceId: 's',
    blockId: null,
    parentId: null,
    dueAt: null,
    repeat: null,
    notes: '',
    priority: null,
    pinned: false,
    position: 0,
    timerMs: 0,
    createdBy: null,
    tags: [],
    createdAt: 0,
    updatedAt: 0,
    ...extra,
  };
}

describe('spreadsheet rows', () => {
  const cases: [string, Partial<Task>, Partial<Record<string, string | RegExp>>][] = [
    [
      'started at 09:05 and paused after 1 h 2 min 3 s',
      { startedAt: AT_0905, elapsedMs: HOUR + 2 * 60_000 + 3_000 },
      { progreso: 'Pausada', inicio: /^09.05/, fin: '', tiempo: '01:02:03' },
    ],
    ['never started', {}, { progreso: 'Sin iniciar', inicio: '', fin: '', tiempo: '' }],
    [
      'running: the stretch so far is counted, past 24 hours',
      { startedAt: NOW - 40 * HOUR, elapsedMs: 28 * HOUR, runningSince: NOW - 2 * HOUR },
      { progreso: 'En curso', tiempo: '30:00:00' },
    ],
    [
      'done, with its end time',
      { done: true, startedAt: AT_0905, finishedAt: AT_0905 + HOUR, elapsedMs: HOUR },
      { progreso: 'Completada', fin: /^10.05/, tiempo: '01:00:00' },
    ],
    ['a known status by name', { statusId: 'st-review' }, { status: 'En revisión' }],
    ['an unknown status is empty', { statusId: 'gone' }, { status: '' }],
    [
      'tags joined by a comma',
      {
        tags: [
          { id: 't1', ownerId: '', spaceId: 's', name: 'trabajo', color: '#000000' },
          { id: 't2', ownerId: '', spaceId: 's', name: 'urgente', color: '#000000' },
        ],
      },
      { tags: 'trabajo, urgente' },
    ],
    ['half of a surrogate pair becomes the replacement mark', { text: 'a\uD83Db' }, { actividad: 'a\uFFFDb' }],
  ];
  it.each(cases)('%s', (_what, extra, expected) => {
    const [row] = exportRows([task(extra)], STATUSES, NOW);
    for (const [key, value] of Object.entries(expected)) {
      if (value instanceof RegExp) expect(row[key as keyof typeof row]).toMatch(value);
      else expect(row[key as keyof typeof row]).toBe(value);
    }
  });

  it('keeps the order it is given and speaks the interface language', () => {
    fijarIdioma('en');
    const rows = exportRows([task({ id: 'b', text: 'Second' }), task({ id: 'a', done: true })], [], NOW);
    expect(rows.map((r) => [r.actividad, r.progreso])).toEqual([
      ['Second', 'Not started'],
      ['Informe', 'Done'],
    ]);
  });
});
