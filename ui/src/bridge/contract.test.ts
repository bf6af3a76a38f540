import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { afterAll, describe, expect, it } from 'vitest';
import {
  answerDrift,
  contractDrift,
  declaredContract,
  describeCommands,
  type DeclaredArg,
  type Declared,
  type DeclaredShape,
  type DescribedMember,
  type DescribedShape,
  type Description,
} from './contractDrift';

const bin = process.env.PLURO_BIN;
const CONTRACT = fileURLToPath(new URL('./contract.ts', import.meta.url));
// Building a program over the contract and the DOM library takes a few seconds.
const COMPILE_TIMEOUT = 60_000;

describe('the declared contract', () => {
  let declared: Declared | undefined;
  const read = () => (declared ??= declaredContract(CONTRACT));

  it.skipIf(!bin)(
    'matches the built core (PLURO_BIN --describe-commands): commands, arguments, answers, events',
    () => {
      const drift = contractDrift(describeCommands(bin!), read());
      expect(drift, 'the interface and the core describe different contracts').toEqual([]);
    },
    COMPILE_TIMEOUT,
  );

  it(
    'type-checks and gives every argument exactly one JSON kind',
    () => {
      const { commands } = read();
      expect(commands.size).toBeGreaterThan(0);
      const mixed = [...commands].flatMap(([name, args]) =>
        [...args]
          .filter(([, arg]) => arg.kinds.length !== 1)
          .map(([member, arg]) => `${name}.${member}: ${arg.kinds.join(' | ')}`),
      );
      expect(mixed).toEqual([]);
    },
    COMPILE_TIMEOUT,
  );
});

describe('reading a contract with the compiler', () => {
  const dir = mkdtempSync(join(tmpdir(), 'pluro-contract-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  // The constructs the domain modules use: interfaces merged with extends, intersections
  // through a generic alias, optional and nullable members, string-literal unions, arrays,
  // records and arguments typed as objects.
  const file = join(dir, 'contract.ts');
  writeFileSync(
    file,
    `
    type WithNow<A = unknown> = A & { now?: number | null };
    type NoArgs = Record<string, never>;
    type Owned = { ownerId: string; spaceId: string };
    interface Rec { id: string }
    interface A { plain: { args: NoArgs; result: null }; timed: { args: WithNow; result: number } }
    interface B {
      mixed: {
        args: WithNow<Owned & { icon: 'a' | 'b' | null; ids?: string[]; rec: Rec; flag: boolean; map?: Record<string, number> }>;
        result: Rec | null;
      };
      loose: { args: { x: unknown; y: string | number }; result: unknown };
      shaped: {
        args: NoArgs;
        result: {
          log: ({ tipo: 'a'; at: number } | { tipo: 'b'; at: number; extra: string[] | null })[];
          byId: Record<string, Rec>;
          none: [];
          pair: [number, number];
          rec?: Omit<Rec & { more: boolean }, 'more'>;
        };
      };
    }
    export interface Commands extends A, B {}
    export interface Events { 'one': null; 'deep-link://two': string[] }
    `,
  );
  const options: ts.CompilerOptions = {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    types: [],
    target: ts.ScriptTarget.ES2021,
    lib: ['lib.es2021.d.ts', 'lib.dom.d.ts'],
  };
  let read: Declared | undefined;
  const contract = () => (read ??= declaredContract(file, options));

  const arg = (optional: boolean, nullable: boolean, ...kinds: DeclaredArg['kinds']): DeclaredArg => ({
    optional,
    nullable,
    kinds,
  });

  it.each([
    ['plain', {}],
    ['timed', { now: arg(true, true, 'number') }],
    [
      'mixed',
      {
        ownerId: arg(false, false, 'string'),
        spaceId: arg(false, false, 'string'),
        icon: arg(false, true, 'string'),
        ids: arg(true, false, 'array'),
        rec: arg(false, false, 'object'),
        flag: arg(false, false, 'boolean'),
        map: arg(true, false, 'object'),
        now: arg(true, true, 'number'),
      },
    ],
    ['loose', { x: arg(false, true, 'any'), y: arg(false, false, 'number', 'string') }],
  ])(
    'reads the args of %s',
    (name, expected) => {
      expect(Object.fromEntries(contract().commands.get(name) ?? [])).toEqual(expected);
    },
    COMPILE_TIMEOUT,
  );

  const text: DeclaredShape = { nullable: false, kinds: ['string'] };
  it.each<[string, DeclaredShape]>([
    ['plain', { nullable: true, kinds: [] }],
    ['timed', { nullable: false, kinds: ['number'] }],
    ['mixed', { nullable: true, kinds: ['object'], members: new Map([['id', { optional: false, shape: text }]]) }],
    ['loose', { nullable: true, kinds: ['any'] }],
  ])(
    'reads the result of %s',
    (name, expected) => {
      expect(contract().results.get(name)).toEqual(expected);
    },
    COMPILE_TIMEOUT,
  );

  it(
    'reads unions of records as one record whose unshared members are optional, maps, tuples and empty lists',
    () => {
      const member = (name: string, shape: DescribedShape, optional = false): DescribedMember => ({
        ...shape,
        name,
        optional,
      });
      const t = (type: DescribedShape['type'], nullable = false): DescribedShape => ({ type, nullable });
      const rec: DescribedShape = { type: 'object', nullable: false, members: [member('id', t('text'))] };
      const described: DescribedShape = {
        type: 'object',
        nullable: false,
        members: [
          member('log', {
            type: 'list',
            nullable: false,
            item: {
              type: 'object',
              nullable: false,
              members: [
                member('tipo', t('text')),
                member('at', t('integer')),
                member('extra', { type: 'list', nullable: true, item: t('text') }, true),
              ],
            },
          }),
          member('byId', { type: 'map', nullable: false, item: { type: 'record', nullable: false, record: 'rec' } }),
          member('none', { type: 'list', nullable: false, item: { type: 'record', nullable: false, record: 'rec' } }),
          member('pair', { type: 'list', nullable: false, item: t('number') }),
          member('rec', { type: 'record', nullable: false, record: 'rec' }, true),
        ],
      };
      const read = contract().results.get('shaped')!;
      expect(answerDrift(described, read, { rec })).toEqual([]);
      // The same reading, held against a core that always sends `extra`.
      const always = structuredClone(described);
      always.members![0].item!.members![2].optional = false;
      expect(answerDrift(always, read, { rec })).toEqual([
        'answer.log[].extra is always sent by the core but optional in the interface',
      ]);
    },
    COMPILE_TIMEOUT,
  );

  it('reads the command and event names', () => {
    expect([...contract().commands.keys()].sort()).toEqual(['loose', 'mixed', 'plain', 'shaped', 'timed']);
    expect(contract().events.sort()).toEqual(['deep-link://two', 'one']);
  });

  it('refuses a contract that does not type-check', () => {
    const broken = join(dir, 'broken.ts');
    writeFileSync(
      broken,
      `export interface Commands { a: { args: Missing; result: null } }\nexport interface Events {}\n`,
    );
    expect(() => declaredContract(broken, options)).toThrow(/does not type-check[\s\S]*Missing/);
  });
});

describe('contract drift', () => {
  // Two sides that agree; each case changes one of them and names the difference it expects.
  function sides(): { core: Description; ui: Declared } {
    return {
      core: {
        version: '0.0.0',
        commands: [
          {
            name: 'addTask',
            access: 'write',
            lane: 'store',
            args: [
              { name: 'ownerId', type: 'text', required: true, nullable: false },
              { name: 'blockId', type: 'text', required: false, nullable: true },
              { name: 'statusId', type: 'text', required: true, nullable: true },
              { name: 'tagIds', type: 'array', required: false, nullable: false },
              { name: 'payload', type: 'any', required: true, nullable: false },
              { name: 'now', type: 'integer', required: false, nullable: true },
            ],
            answer: { type: 'record', nullable: true, record: 'task' },
          },
          {
            name: 'getVersion',
            access: 'read',
            lane: 'immediate',
            args: [],
            answer: { type: 'text', nullable: false },
          },
        ],
        records: {
          task: {
            type: 'object',
            nullable: false,
            members: [
              { name: 'id', optional: false, type: 'text', nullable: false },
              { name: 'dueAt', optional: false, type: 'integer', nullable: true },
              {
                name: 'tags',
                optional: false,
                type: 'list',
                nullable: false,
                item: { type: 'record', nullable: false, record: 'tag' },
              },
              {
                name: 'counts',
                optional: true,
                type: 'map',
                nullable: false,
                item: { type: 'integer', nullable: false },
              },
            ],
          },
          tag: {
            type: 'object',
            nullable: false,
            members: [{ name: 'name', optional: false, type: 'text', nullable: false }],
          },
        },
        events: [
          { name: 'activity-change', payload: '…' },
          { name: 'after-sync', payload: 'null' },
        ],
      },
      ui: {
        commands: new Map<string, Map<string, DeclaredArg>>([
          [
            'addTask',
            new Map<string, DeclaredArg>([
              ['ownerId', { optional: false, nullable: false, kinds: ['string'] }],
              ['blockId', { optional: true, nullable: true, kinds: ['string'] }],
              ['statusId', { optional: false, nullable: true, kinds: ['string'] }],
              ['tagIds', { optional: true, nullable: false, kinds: ['array'] }],
              ['payload', { optional: false, nullable: true, kinds: ['any'] }],
              ['now', { optional: true, nullable: true, kinds: ['number'] }],
            ]),
          ],
          ['getVersion', new Map()],
        ]),
        results: new Map<string, DeclaredShape>([
          [
            'addTask',
            {
              nullable: true,
              kinds: ['object'],
              members: new Map([
                ['id', { optional: false, shape: { nullable: false, kinds: ['string'] } }],
                ['dueAt', { optional: false, shape: { nullable: true, kinds: ['number'] } }],
                [
                  'tags',
                  {
                    optional: false,
                    shape: {
                      nullable: false,
                      kinds: ['array'],
                      items: {
                        nullable: false,
                        kinds: ['object'],
                        members: new Map([
                          ['name', { optional: false, shape: { nullable: false, kinds: ['string'] } }],
                        ]),
                      },
                    },
                  },
                ],
                [
                  'counts',
                  {
                    optional: true,
                    shape: {
                      nullable: false,
                      kinds: ['object'],
                      members: new Map(),
                      values: { nullable: false, kinds: ['number'] },
                    },
                  },
                ],
              ]),
            },
          ],
          ['getVersion', { nullable: false, kinds: ['string'] }],
        ]),
        events: ['activity-change', 'after-sync'],
      },
    };
  }

  type Case = [string, (s: { core: Description; ui: Declared }) => void, string[]];
  const coreArg = (s: { core: Description }, name: string) => s.core.commands[0].args.find((a) => a.name === name)!;
  const uiArg = (s: { ui: Declared }, name: string) => s.ui.commands.get('addTask')!.get(name)!;
  const uiResult = (s: { ui: Declared }) => s.ui.results.get('addTask')!;
  const uiMember = (s: { ui: Declared }, name: string) => uiResult(s).members!.get(name)!;
  const uiTag = (s: { ui: Declared }) => uiMember(s, 'tags').shape.items!;
  const coreMember = (s: { core: Description }, name: string) =>
    s.core.records.task.members!.find((m) => m.name === name)!;

  const cases: Case[] = [
    ['no change', () => {}, []],
    [
      'a command only the core has',
      (s) => s.ui.commands.delete('getVersion'),
      ['getVersion: the core has this command; the interface does not declare it'],
    ],
    [
      'a command only the interface has',
      (s) => s.ui.commands.set('getVersions', new Map()),
      ['getVersions: declared by the interface; the core has no such command'],
    ],
    [
      'an argument renamed on one side',
      (s) => (coreArg(s, 'blockId').name = 'block'),
      [
        'addTask: argument «block» is taken by the core (optional) but missing from its args type',
        'addTask: argument «blockId» is declared by the interface; the core does not take it',
      ],
    ],
    [
      'a required argument declared optional',
      (s) => (uiArg(s, 'ownerId').optional = true),
      ['addTask: argument «ownerId» is required by the core but optional in the interface'],
    ],
    [
      'an optional argument declared required',
      (s) => (uiArg(s, 'now').optional = false),
      ['addTask: argument «now» is optional in the core but required in the interface'],
    ],
    [
      'a nullable argument declared without null',
      (s) => (uiArg(s, 'statusId').nullable = false),
      ["addTask: argument «statusId» accepts null in the core but the interface's type does not"],
    ],
    [
      'an optional argument, which the core also takes as null, declared without null',
      (s) => (uiArg(s, 'blockId').nullable = false),
      ["addTask: argument «blockId» accepts null in the core but the interface's type does not"],
    ],
    [
      'a required argument declared with null, which the core refuses',
      (s) => (uiArg(s, 'ownerId').nullable = true),
      ["addTask: argument «ownerId» does not accept null in the core but the interface's type does"],
    ],
    [
      'an argument of another JSON type',
      (s) => (uiArg(s, 'tagIds').kinds = ['string']),
      ['addTask: argument «tagIds» is array in the core but string in the interface'],
    ],
    [
      'an argument of several JSON types',
      (s) => (uiArg(s, 'ownerId').kinds = ['number', 'string']),
      ['addTask: argument «ownerId» is text in the core but number | string in the interface'],
    ],
    ['an argument of any type takes whatever is declared', (s) => (uiArg(s, 'payload').kinds = ['object']), []],
    [
      'a nullable answer declared without null',
      (s) => (uiResult(s).nullable = false),
      ["addTask: answer may be null in the core but the interface's type does not admit null"],
    ],
    [
      'an answer of another kind',
      (s) => (s.ui.results.get('getVersion')!.kinds = ['number']),
      ['getVersion: answer is text in the core but number in the interface'],
    ],
    [
      'a member of a record the core sends but the interface leaves out',
      (s) => uiResult(s).members!.delete('dueAt'),
      ["addTask: answer.dueAt is sent by the core but missing from the interface's type"],
    ],
    [
      'a member the interface declares but the core never sends',
      (s) => uiResult(s).members!.set('tagIds', { optional: false, shape: { nullable: false, kinds: ['array'] } }),
      ['addTask: answer.tagIds is declared by the interface; the core does not send it'],
    ],
    [
      'a nullable member declared without null',
      (s) => (uiMember(s, 'dueAt').shape.nullable = false),
      ["addTask: answer.dueAt may be null in the core but the interface's type does not admit null"],
    ],
    [
      'a member the core may leave out declared as always there',
      (s) => (uiMember(s, 'counts').optional = false),
      ['addTask: answer.counts may be left out by the core but is required in the interface'],
    ],
    [
      "a member of another kind inside a list's records",
      (s) => (uiTag(s).members!.get('name')!.shape.kinds = ['number']),
      ['addTask: answer.tags[].name is text in the core but number in the interface'],
    ],
    [
      'a map declared as an object with named members',
      (s) => {
        const counts = uiMember(s, 'counts').shape;
        delete counts.values;
        counts.members = new Map([['low', { optional: false, shape: { nullable: false, kinds: ['number'] } }]]);
      },
      ['addTask: answer.counts is a map in the core but an object with named members in the interface'],
    ],
    [
      "a map's members of another kind",
      (s) => (uiMember(s, 'counts').shape.values!.kinds = ['string']),
      ['addTask: answer.counts{} is integer in the core but string in the interface'],
    ],
    [
      'a record the core refers to but does not describe',
      (s) => delete (s.core.records as Partial<Description['records']>).tag,
      ['addTask: answer.tags[] is the record «tag», which the core does not describe'],
    ],
    ['an always-empty list takes any list', (s) => delete uiMember(s, 'tags').shape.items, []],
    ['a member described as any takes whatever is declared', (s) => (coreMember(s, 'id').type = 'any'), []],
    [
      'a member declared as unknown takes whatever the core sends',
      (s) => (uiMember(s, 'tags').shape = { nullable: true, kinds: ['any'] }),
      [],
    ],
    [
      'an event only the core sends',
      (s) => (s.ui.events = ['activity-change']),
      ['event after-sync: the core sends it; the interface does not declare it'],
    ],
    [
      'an event only the interface declares',
      (s) => s.ui.events.push('people-reload'),
      ['event people-reload: declared by the interface; the core never sends it'],
    ],
  ];

  it.each(cases)('%s', (_, change, expected) => {
    const s = sides();
    change(s);
    expect(contractDrift(s.core, s.ui)).toEqual(expected);
  });
});
