import { describe, expect, it } from 'vitest';
import { describeCommands } from '../bridge/contractDrift';
import { LIMITS } from './limits';

const bin = process.env.PLURO_BIN;

describe('the input limits', () => {
  it.skipIf(!bin)('are the ones the built core enforces (PLURO_BIN --describe-commands)', () => {
    const described = describeCommands(bin!) as unknown as { limits: Record<string, number> };
    expect(described.limits).toEqual(LIMITS);
  });
});
