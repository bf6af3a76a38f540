// Compares the contract the interface declares (contract.ts, read with the TypeScript
// compiler since types are gone at run time) with the one the core describes
// (`pluro --describe-commands`). Used by contract.test.ts; never bundled.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import ts from 'typescript';

/** JSON types of command arguments, as the core names them. */
export type ArgType = 'text' | 'integer' | 'number' | 'boolean' | 'object' | 'array' | 'any';

/** What the core's description says of one argument. */
export interface DescribedArg {
  name: string;
  type: ArgType;
  required: boolean;
  nullable: boolean;
}

/** The kinds of an answer's shape, as the core names them. */
export type ShapeType =
  'text' | 'integer' | 'number' | 'boolean' | 'null' | 'any' | 'object' | 'list' | 'map' | 'record';

/**
 * What the core's description says of an answer: its type and whether null is admitted; by
 * type the object's `members`, the list's or map's `item`, or the name of the `record`.
 */
export interface DescribedShape {
  type: ShapeType;
  nullable: boolean;
  members?: DescribedMember[];
  item?: DescribedShape;
  record?: string;
}

/** One member of a described object; `optional`: it may be left out. */
export interface DescribedMember extends DescribedShape {
  name: string;
  optional: boolean;
}

/**
 * The core's description: `{version, commands: [{name, access, lane, args, answer}], records,
 * events: [{name, payload}]}`; `records` holds the object shape of each named record.
 */
export interface Description {
  version: string;
  commands: { name: string; access: string; lane: string; args: DescribedArg[]; answer: DescribedShape }[];
  records: Record<string, DescribedShape>;
  events: { name: string; payload: string }[];
}

/** The JSON kinds a TypeScript type admits, after null and undefined are taken out. */
export type Kind = 'string' | 'number' | 'boolean' | 'array' | 'object' | 'any' | 'other';

/** One member of a command's declared `args`. */
export interface DeclaredArg {
  optional: boolean;
  /** The member's type admits null. */
  nullable: boolean;
  kinds: Kind[];
}

/**
 * A declared `result` type as JSON sees it: the kinds it admits and whether null is one of
 * them; for its object kinds the named members (the alternatives of a union merged: a member
 * some alternative lacks is optional) or the member type of a string index (a map); for its
 * array kinds the item type, absent for a list that is always empty (`[]`, `never[]`).
 */
export interface DeclaredShape {
  nullable: boolean;
  kinds: Kind[];
  members?: Map<string, DeclaredMember>;
  values?: DeclaredShape;
  items?: DeclaredShape;
  /** Not read further: deeper than the checked depth. */
  deep?: boolean;
}

export interface DeclaredMember {
  optional: boolean;
  shape: DeclaredShape;
}

/** The interface's side: args members and the result by command, and event names. */
export interface Declared {
  commands: Map<string, Map<string, DeclaredArg>>;
  results: Map<string, DeclaredShape>;
  events: string[];
}

/** How deep answers are read and compared; the records nest far less. */
const MAX_DEPTH = 8;

/** Runs the binary and parses what it prints; a throwaway data folder keeps real data out of it. */
export function describeCommands(bin: string): Description {
  const dataDir = mkdtempSync(join(tmpdir(), 'pluro-describe-'));
  try {
    const out = execFileSync(bin, ['--data-dir', dataDir, '--describe-commands'], {
      encoding: 'utf8',
      env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
      timeout: 60_000,
      maxBuffer: 64 * 1024 * 1024,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    try {
      return JSON.parse(out) as Description;
    } catch {
      throw new Error(`${bin} --describe-commands did not print JSON; it began with: ${out.slice(0, 200)}`);
    }
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
}

/** The compiler options of the project owning `file` (the nearest tsconfig.json), made strict. */
function optionsFor(file: string): ts.CompilerOptions {
  const configPath = ts.findConfigFile(dirname(file), (f) => ts.sys.fileExists(f));
  let options: ts.CompilerOptions = {};
  if (configPath) {
    const read = ts.readConfigFile(configPath, (f) => ts.sys.readFile(f));
    options = ts.parseJsonConfigFileContent(read.config, ts.sys, dirname(configPath)).options;
  }
  // Without strict null checks `null` would vanish from every union and each nullable
  // argument would look like a drift.
  return { ...options, strict: true, noEmit: true, skipLibCheck: true, types: [] };
}

// The standard library's declarations, parsed once and shared by every program: parsing
// them is most of what building a program costs.
const libraryFiles = new Map<string, ts.SourceFile | undefined>();

function hostFor(options: ts.CompilerOptions): ts.CompilerHost {
  const host = ts.createCompilerHost(options);
  const read = host.getSourceFile.bind(host);
  const libraryDir = dirname(host.getDefaultLibFileName(options));
  host.getSourceFile = (fileName, languageVersion, onError, shouldCreate) => {
    if (dirname(fileName) !== libraryDir) return read(fileName, languageVersion, onError, shouldCreate);
    const key = `${fileName}|${JSON.stringify(languageVersion)}`;
    if (!libraryFiles.has(key)) libraryFiles.set(key, read(fileName, languageVersion, onError, shouldCreate));
    return libraryFiles.get(key);
  };
  return host;
}

function kindsOf(checker: ts.TypeChecker, type: ts.Type): { nullable: boolean; kinds: Kind[] } {
  const parts = type.isUnion() ? type.types : [type];
  let nullable = false;
  const kinds = new Set<Kind>();
  for (const part of parts) {
    const flags = part.flags;
    if (flags & ts.TypeFlags.Undefined) continue;
    if (flags & ts.TypeFlags.Null) nullable = true;
    else if (flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) {
      kinds.add('any');
      nullable = true;
    } else if (flags & ts.TypeFlags.StringLike) kinds.add('string');
    else if (flags & ts.TypeFlags.NumberLike) kinds.add('number');
    else if (flags & ts.TypeFlags.BooleanLike) kinds.add('boolean');
    else if (checker.isArrayType(part) || checker.isTupleType(part)) kinds.add('array');
    else if (flags & (ts.TypeFlags.Object | ts.TypeFlags.NonPrimitive | ts.TypeFlags.Intersection)) kinds.add('object');
    else kinds.add('other');
  }
  return { nullable, kinds: [...kinds].sort() };
}

function isNever(type: ts.Type): boolean {
  return (type.flags & ts.TypeFlags.Never) !== 0;
}

function mergeShapes(a: DeclaredShape, b: DeclaredShape): DeclaredShape {
  const merged: DeclaredShape = {
    nullable: a.nullable || b.nullable,
    kinds: [...new Set([...a.kinds, ...b.kinds])].sort(),
  };
  if (a.deep || b.deep) merged.deep = true;
  if (a.members || b.members) merged.members = mergeMembers(a.members, b.members);
  if (a.values || b.values)
    merged.values = a.values && b.values ? mergeShapes(a.values, b.values) : (a.values ?? b.values);
  if (a.items || b.items) merged.items = a.items && b.items ? mergeShapes(a.items, b.items) : (a.items ?? b.items);
  return merged;
}

// The members of two alternatives of one union: a member only one of them has may be absent.
function mergeMembers(
  a: Map<string, DeclaredMember> | undefined,
  b: Map<string, DeclaredMember> | undefined,
): Map<string, DeclaredMember> {
  if (!a || !b) return new Map(a ?? b);
  const merged = new Map<string, DeclaredMember>();
  for (const name of new Set([...a.keys(), ...b.keys()])) {
    const left = a.get(name);
    const right = b.get(name);
    merged.set(
      name,
      left && right
        ? { optional: left.optional || right.optional, shape: mergeShapes(left.shape, right.shape) }
        : { ...(left ?? right)!, optional: true },
    );
  }
  return merged;
}

/** Reads a `result` type into its JSON shape, down to MAX_DEPTH. */
function shapeOf(checker: ts.TypeChecker, type: ts.Type, depth = 0): DeclaredShape {
  const parts = (type.isUnion() ? type.types : [type]).filter((t) => !isNever(t));
  const { nullable, kinds } = kindsOf(checker, type);
  const shape: DeclaredShape = { nullable, kinds: kinds.filter((k) => k !== 'other' || parts.length > 0) };
  if (depth >= MAX_DEPTH) return { ...shape, deep: true };
  let objects: DeclaredShape | undefined;
  for (const part of parts) {
    if (part.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown | ts.TypeFlags.Null | ts.TypeFlags.Undefined)) continue;
    if (checker.isArrayType(part) || checker.isTupleType(part)) {
      const elements = checker.getTypeArguments(part as ts.TypeReference).filter((t) => !isNever(t));
      for (const element of elements) {
        const item = shapeOf(checker, element, depth + 1);
        shape.items = shape.items ? mergeShapes(shape.items, item) : item;
      }
    } else if (part.flags & (ts.TypeFlags.Object | ts.TypeFlags.NonPrimitive | ts.TypeFlags.Intersection)) {
      const alternative: DeclaredShape = { nullable: false, kinds: ['object'], members: new Map() };
      for (const property of checker.getPropertiesOfType(part)) {
        alternative.members!.set(property.name, {
          optional: (property.flags & ts.SymbolFlags.Optional) !== 0,
          shape: shapeOf(checker, checker.getTypeOfSymbol(property), depth + 1),
        });
      }
      const index = checker.getIndexInfosOfType(part).find((info) => info.keyType.flags & ts.TypeFlags.String);
      if (index) alternative.values = shapeOf(checker, index.type, depth + 1);
      objects = objects ? mergeShapes(objects, alternative) : alternative;
    }
  }
  if (objects) {
    shape.members = objects.members;
    if (objects.values) shape.values = objects.values;
  }
  return shape;
}

/**
 * Reads the `Commands` and `Events` interfaces exported by `file`: for each command the
 * members of its `args` type (optional or not, whether null is accepted, which JSON kinds
 * fit) and the shape of its `result` type, and the event names. Fails if the file does not type-check, since a type that does
 * not resolve would read as an empty one.
 */
export function declaredContract(file: string, options: ts.CompilerOptions = optionsFor(file)): Declared {
  const program = ts.createProgram([file], options, hostFor(options));
  const problems = ts.getPreEmitDiagnostics(program);
  if (problems.length > 0) {
    const text = ts.formatDiagnostics(problems, {
      getCanonicalFileName: (f) => f,
      getCurrentDirectory: () => dirname(file),
      getNewLine: () => '\n',
    });
    throw new Error(`the contract does not type-check:\n${text}`);
  }
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  const moduleSymbol = source && checker.getSymbolAtLocation(source);
  if (!moduleSymbol) throw new Error(`${file} is not a module`);
  const exported = new Map(checker.getExportsOfModule(moduleSymbol).map((s) => [s.name, s]));
  const typeOf = (name: string): ts.Type => {
    const symbol = exported.get(name);
    if (!symbol) throw new Error(`${file} does not export ${name}`);
    return checker.getDeclaredTypeOfSymbol(symbol);
  };

  const commands = new Map<string, Map<string, DeclaredArg>>();
  const results = new Map<string, DeclaredShape>();
  for (const command of checker.getPropertiesOfType(typeOf('Commands'))) {
    const argsSymbol = checker.getPropertyOfType(checker.getTypeOfSymbol(command), 'args');
    if (!argsSymbol) throw new Error(`${command.name} has no args type`);
    const resultSymbol = checker.getPropertyOfType(checker.getTypeOfSymbol(command), 'result');
    if (!resultSymbol) throw new Error(`${command.name} has no result type`);
    results.set(command.name, shapeOf(checker, checker.getTypeOfSymbol(resultSymbol)));
    const args = new Map<string, DeclaredArg>();
    for (const member of checker.getPropertiesOfType(checker.getTypeOfSymbol(argsSymbol))) {
      args.set(member.name, {
        optional: (member.flags & ts.SymbolFlags.Optional) !== 0,
        ...kindsOf(checker, checker.getTypeOfSymbol(member)),
      });
    }
    commands.set(command.name, args);
  }
  const events = checker.getPropertiesOfType(typeOf('Events')).map((e) => e.name);
  return { commands, results, events };
}

/** The TypeScript kind each JSON type of the core must be declared as. */
const KIND_OF: Record<ArgType, Kind | null> = {
  text: 'string',
  integer: 'number',
  number: 'number',
  boolean: 'boolean',
  object: 'object',
  array: 'array',
  any: null,
};

/** The TypeScript kind each answer type of the core must be declared as. */
const ANSWER_KIND: Record<Exclude<ShapeType, 'any' | 'null' | 'record'>, Kind> = {
  text: 'string',
  integer: 'number',
  number: 'number',
  boolean: 'boolean',
  object: 'object',
  map: 'object',
  list: 'array',
};

/**
 * The differences between a described answer and a declared result, one sentence each
 * naming where in the answer (`answer.days[].sessions`, `{}` for a map's members); `any` on
 * either side takes whatever the other says. Records are resolved through `records`.
 */
export function answerDrift(
  described: DescribedShape,
  declared: DeclaredShape,
  records: Record<string, DescribedShape>,
  where = 'answer',
  depth = 0,
): string[] {
  if (described.type === 'any' || declared.kinds.includes('any') || declared.deep || depth > MAX_DEPTH) return [];
  if (described.type === 'record') {
    const record = described.record ?? '';
    const shape = Object.prototype.hasOwnProperty.call(records, record) ? records[record] : undefined;
    if (!shape) return [`${where} is the record «${record}», which the core does not describe`];
    return answerDrift({ ...shape, nullable: described.nullable }, declared, records, where, depth + 1);
  }
  const declaredKinds = declared.kinds;
  if (described.type === 'null') {
    return declaredKinds.length > 0 || !declared.nullable
      ? [`${where} is always null in the core but ${declaredKinds.join(' | ') || 'never'} in the interface`]
      : [];
  }
  const drift: string[] = [];
  if (described.nullable !== declared.nullable) {
    drift.push(
      described.nullable
        ? `${where} may be null in the core but the interface's type does not admit null`
        : `${where} is never null in the core but the interface's type admits null`,
    );
  }
  const expected = ANSWER_KIND[described.type];
  if (declaredKinds.length !== 1 || declaredKinds[0] !== expected) {
    drift.push(`${where} is ${described.type} in the core but ${declaredKinds.join(' | ') || 'null'} in the interface`);
    return drift;
  }
  if (described.type === 'list') {
    // An always-empty list fits a list of anything.
    if (declared.items && described.item) {
      drift.push(...answerDrift(described.item, declared.items, records, `${where}[]`, depth + 1));
    }
  } else if (described.type === 'map') {
    if (!declared.values) drift.push(`${where} is a map in the core but an object with named members in the interface`);
    else if (described.item)
      drift.push(...answerDrift(described.item, declared.values, records, `${where}{}`, depth + 1));
  } else if (described.type === 'object') {
    const mine = declared.members ?? new Map<string, DeclaredMember>();
    if (declared.values && mine.size === 0) {
      drift.push(`${where} is an object with named members in the core but a map in the interface`);
      return drift;
    }
    const members = described.members ?? [];
    for (const member of members) {
      const at = `${where}.${member.name}`;
      const declaredMember = mine.get(member.name);
      if (!declaredMember) {
        drift.push(`${at} is sent by the core but missing from the interface's type`);
        continue;
      }
      if (member.optional !== declaredMember.optional) {
        drift.push(
          member.optional
            ? `${at} may be left out by the core but is required in the interface`
            : `${at} is always sent by the core but optional in the interface`,
        );
      }
      drift.push(...answerDrift(member, declaredMember.shape, records, at, depth + 1));
    }
    const sent = new Set(members.map((m) => m.name));
    for (const name of [...mine.keys()].sort()) {
      if (!sent.has(name)) drift.push(`${where}.${name} is declared by the interface; the core does not send it`);
    }
  }
  return drift;
}

/**
 * Every difference between the two sides, one sentence each naming the command (or event)
 * and the member; empty when they agree.
 */
export function contractDrift(described: Description, declared: Declared): string[] {
  const drift: string[] = [];
  const core = new Map(described.commands.map((c) => [c.name, c]));
  const records = described.records;

  for (const name of [...core.keys()].sort()) {
    if (!declared.commands.has(name))
      drift.push(`${name}: the core has this command; the interface does not declare it`);
  }
  for (const name of [...declared.commands.keys()].sort()) {
    if (!core.has(name)) drift.push(`${name}: declared by the interface; the core has no such command`);
  }

  for (const [name, command] of [...core].sort(([a], [b]) => a.localeCompare(b))) {
    const args = declared.commands.get(name);
    if (!args) continue;
    const described = new Map(command.args.map((a) => [a.name, a]));
    for (const arg of command.args) {
      const mine = args.get(arg.name);
      const where = `${name}: argument «${arg.name}»`;
      if (!mine) {
        drift.push(
          `${where} is taken by the core (${arg.required ? 'required' : 'optional'}) but missing from its args type`,
        );
        continue;
      }
      if (arg.required === mine.optional) {
        drift.push(
          arg.required
            ? `${where} is required by the core but optional in the interface`
            : `${where} is optional in the core but required in the interface`,
        );
      }
      const expected = KIND_OF[arg.type];
      if (expected === null) continue;
      if (arg.nullable !== mine.nullable) {
        drift.push(
          arg.nullable
            ? `${where} accepts null in the core but the interface's type does not`
            : `${where} does not accept null in the core but the interface's type does`,
        );
      }
      if (mine.kinds.length !== 1 || mine.kinds[0] !== expected) {
        drift.push(`${where} is ${arg.type} in the core but ${mine.kinds.join(' | ') || 'never'} in the interface`);
      }
    }
    for (const member of args.keys()) {
      if (!described.has(member))
        drift.push(`${name}: argument «${member}» is declared by the interface; the core does not take it`);
    }
    const result = declared.results.get(name);
    if (result) {
      for (const difference of answerDrift(command.answer, result, records)) drift.push(`${name}: ${difference}`);
    }
  }

  const coreEvents = new Set(described.events.map((e) => e.name));
  const myEvents = new Set(declared.events);
  for (const event of [...coreEvents].sort()) {
    if (!myEvents.has(event)) drift.push(`event ${event}: the core sends it; the interface does not declare it`);
  }
  for (const event of [...myEvents].sort()) {
    if (!coreEvents.has(event)) drift.push(`event ${event}: declared by the interface; the core never sends it`);
  }
  return drift;
}
