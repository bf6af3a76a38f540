import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMAND_NAMES } from './commands';

const bin = process.env.PLURO_BIN;

describe('command names', () => {
  it.skipIf(!bin)('match the registry of the built core (PLURO_BIN --list-commands)', () => {
    const out = execFileSync(bin!, ['--list-commands'], {
      encoding: 'utf8',
      env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
      timeout: 30_000,
    });
    const reported = out.split('\n').map((l) => l.trim()).filter((l) => l !== '');
    // The core promises a sorted list; compare as printed, not re-sorted.
    expect(reported).toEqual([...COMMAND_NAMES].sort());
  });

  it('are unique', () => {
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });
});
