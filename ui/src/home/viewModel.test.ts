import { describe, expect, it } from 'vitest';
import type { Task } from '../work/activities/api';
import type { Block, Status } from '../work/spaces/api';
import {
  FILTROS_VACIOS,
  agrupar,
  columnas,
  conjuntoBase,
  filtrar,
  ordenar,
  posicionAlSoltar,
  proximoLunes,
  vencimientoEfectivo,
  type Entrada,
  type Filtros,
} from './viewModel';

let n = 0;
function task(over: Partial<Task>): Task {
  n += 1;
  return {
    id: `t${n}`,
    ownerId: '',
    text: `t${n}`,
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
    createdAt: n,
    updatedAt: n,
    ...over,
  };
}
const status = (id: string, isFinal = false): Status => ({
  id,
  ownerId: '',
  spaceId: 's',
  name: id,
  color: '#000000',
  isFinal,
});
const block = (id: string): Block => ({ id, ownerId: '', spaceId: 's', name: id, color: '#000000' });
const tag = (id: string) => ({ id, ownerId: '', spaceId: 's', name: id, color: '#000000' });
const filtros = (over: Partial<Filtros>): Filtros => ({ ...FILTROS_VACIOS, ...over });
const ids = (tasks: Task[]) => tasks.map((t) => t.text);

describe('which activities a view shows', () => {
  const open = task({ text: 'open', statusId: 'a', tags: [tag('x')] });
  const done = task({ text: 'done', statusId: 'z', done: true });
  const leaving = task({ text: 'leaving', statusId: 'z', done: true });
  const noTags = task({ text: 'plain', statusId: 'a', blockId: 'gone' });
  const statuses = [status('a'), status('z', true)];
  const base = (over: Partial<Entrada>): Entrada => ({
    tasks: [open, done, leaving, noTags],
    statuses,
    blocks: [block('b')],
    vista: 'list',
    filtros: FILTROS_VACIOS,
    saliendo: new Set([leaving.id]),
    ...over,
  });
  const shown = (e: Entrada) => ids(filtrar(conjuntoBase(e), e));

  it.each([
    ['list: open and leaving', base({}), ['open', 'leaving', 'plain']],
    ['kanban: all', base({ vista: 'kanban', saliendo: new Set() }), ['open', 'done', 'leaving', 'plain']],
    [
      'a final status included shows done ones',
      base({ filtros: filtros({ status: { include: ['z'], exclude: [] } }) }),
      ['done', 'leaving'],
    ],
    ['tag included', base({ filtros: filtros({ tags: { include: ['x'], exclude: [] } }) }), ['open']],
    ['tag excluded', base({ filtros: filtros({ tags: { include: [], exclude: ['x'] } }) }), ['leaving', 'plain']],
    [
      'status included keeps the leaving one',
      base({ filtros: filtros({ status: { include: ['a'], exclude: [] } }) }),
      ['open', 'leaving', 'plain'],
    ],
    [
      'an unknown block counts as no block',
      base({ filtros: filtros({ blocks: { include: ['__no_block__'], exclude: [] } }) }),
      ['open', 'leaving', 'plain'],
    ],
  ])('%s', (_name, e, expected) => {
    expect(shown(e)).toEqual(expected);
  });
});

describe('sort orders', () => {
  const day = (d: number, h = 0) => new Date(2026, 0, d, h).getTime();
  const list = [
    task({ text: 'Ítem 10', priority: 'low', dueAt: day(5), createdAt: 1 }),
    task({ text: 'item 9', priority: 'urgent', dueAt: day(5, 18), createdAt: 2 }),
    task({ text: 'Alfa', priority: null, dueAt: null, createdAt: 3 }),
    task({ text: 'alfa', priority: 'urgent', dueAt: day(4), createdAt: 4 }),
  ];
  it.each([
    ['recientes', ['alfa', 'Alfa', 'item 9', 'Ítem 10']],
    ['antiguas', ['Ítem 10', 'item 9', 'Alfa', 'alfa']],
    ['prioridad', ['alfa', 'item 9', 'Ítem 10', 'Alfa']],
    // A date without time is due at the end of its day, after 18:00 of the same day.
    ['fecha', ['alfa', 'item 9', 'Ítem 10', 'Alfa']],
    // Case and accents ignored, numbers in numeric order, ties newest first.
    ['nombre', ['alfa', 'Alfa', 'item 9', 'Ítem 10']],
  ] as const)('%s', (orden, expected) => {
    expect(ids(ordenar(list, orden))).toEqual(expected);
  });
});

describe('the moment a due date is reached', () => {
  const endOfDay = new Date(2026, 0, 5, 23, 59, 59, 999).getTime();
  it.each([
    ['midnight: no time, the end of the day', new Date(2026, 0, 5).getTime(), endOfDay],
    // Only the hour and minute say whether a date has a time.
    ['00:00 with seconds: still no time', new Date(2026, 0, 5, 0, 0, 30).getTime(), endOfDay],
    ['00:01: that instant', new Date(2026, 0, 5, 0, 1).getTime(), new Date(2026, 0, 5, 0, 1).getTime()],
    ['18:00: that instant', new Date(2026, 0, 5, 18).getTime(), new Date(2026, 0, 5, 18).getTime()],
  ])('%s', (_name, dueAt, expected) => {
    expect(vencimientoEfectivo(dueAt)).toBe(expected);
  });
});

describe('groups and columns', () => {
  it('puts pinned first, one group per block even when empty, and no-block last only when used', () => {
    const tasks = [
      task({ text: 'p', pinned: true, blockId: 'b1' }),
      task({ text: 'x', blockId: 'b1' }),
      task({ text: 'y', blockId: 'lost' }),
    ];
    const groups = agrupar(tasks, [block('b1'), block('b2')], FILTROS_VACIOS);
    expect(groups.map((g) => [g.key, ids(g.tasks)])).toEqual([
      ['fijadas', ['p']],
      ['b1', ['x']],
      ['b2', []],
      ['__no_block__', ['y']],
    ]);
  });

  it('is one flat group when a block filter is set', () => {
    const f = filtros({ blocks: { include: ['b1'], exclude: [] } });
    const groups = agrupar([task({ text: 'x', blockId: 'b1' })], [block('b1')], f);
    expect(groups.map((g) => g.key)).toEqual([null]);
  });

  it('orders cards by position and adds "no status" only when needed', () => {
    const cols = columnas(
      [task({ text: 'lo', statusId: 'a', position: 1 }), task({ text: 'hi', statusId: 'a', position: 9 })],
      [status('a'), status('b')],
    );
    expect(cols.map((c) => [c.status?.id ?? null, ids(c.tasks)])).toEqual([
      ['a', ['hi', 'lo']],
      ['b', []],
    ]);
    expect(columnas([task({ statusId: 'gone' })], [status('a')])[0].status).toBeNull();
  });

  it.each([
    [[], 0, 777],
    [[5000, 3000], 0, 6000],
    [[5000, 3000], 1, 4000],
    [[5000, 3000], 2, 2000],
  ])('a card dropped among %j at %i gets %i', (positions, index, expected) => {
    expect(
      posicionAlSoltar(
        positions.map((p) => task({ position: p })),
        index,
        777,
      ),
    ).toBe(expected);
  });

  it.each([
    ['Monday', new Date(2026, 11, 14), 21],
    ['Wednesday', new Date(2026, 11, 16), 21],
    ['Sunday', new Date(2026, 11, 20), 21],
  ])('next week from %s is Monday the %i', (_d, today, expected) => {
    expect(proximoLunes(today).getDate()).toBe(expected);
  });
});
