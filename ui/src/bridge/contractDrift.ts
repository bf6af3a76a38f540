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

/** The core's description: `{version, commands: [{name, access, lane, args}], events: [{name, payload}]}`. */
export interface Description {
  version: string;
  commands: { name: string; access: string; lane: string; args: DescribedArg[] }[];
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

/** The interface's side: args members by command, and event names. */
export interface Declared {
  commands: Map<string, Map<string, DeclaredArg>>;
  events: string[];
}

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

/**
 * Reads the `Commands` and `Events` interfaces exported by `file`: for each command the
 * members of its `args` type (optional or not, whether null is accepted, which JSON kinds
 * fit), and the event names. Fails if the file does not type-check, since a type that does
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
  for (const command of checker.getPropertiesOfType(typeOf('Commands'))) {
    const argsSymbol = checker.getPropertyOfType(checker.getTypeOfSymbol(command), 'args');
    if (!argsSymbol) throw new Error(`${command.name} has no args type`);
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
  return { commands, events };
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

/**
 * Every difference between the two sides, one sentence each naming the command (or event)
 * and the member; empty when they agree.
 */
export function contractDrift(described: Description, declared: Declared): string[] {
  const drift: string[] = [];
  const core = new Map(described.commands.map((c) => [c.name, c]));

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
