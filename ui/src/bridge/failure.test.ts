import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { BridgeError, CODIGOS_DEL_NUCLEO, codigoDe, falloDeRespuesta, statusDe } from './failure';

const compartidos = JSON.parse(
  readFileSync(new URL('../../../testdata/failure_codes.json', import.meta.url), 'utf8'),
) as string[];

describe('the codes of failures', () => {
  it("are the core's own list (testdata/failure_codes.json), in its order", () => {
    expect([...CODIGOS_DEL_NUCLEO]).toEqual(compartidos);
  });
});

describe('the failure of an answer', () => {
  it.each<[string, object, { message: string; code: string; status?: number; data?: object }]>([
    [
      'text and code',
      { error: 'El espacio no existe', code: 'not_found' },
      { message: 'El espacio no existe', code: 'not_found' },
    ],
    [
      'with status and data',
      { error: 'x', code: 'account_pending_deletion', status: 403, data: { purgeAt: 5 } },
      { message: 'x', code: 'account_pending_deletion', status: 403, data: { purgeAt: 5 } },
    ],
    ['without a code', { error: 'x' }, { message: 'x', code: 'internal' }],
    ['a text that is not one', { error: { a: 1 }, code: 'refused' }, { message: '{"a":1}', code: 'refused' }],
    [
      'data that is no object',
      { error: 'x', code: 'refused', data: [1], status: '5' },
      { message: 'x', code: 'refused' },
    ],
  ])('%s', (_what, answer, expected) => {
    const error = falloDeRespuesta(answer);
    expect(error).toBeInstanceOf(BridgeError);
    expect(error).toBeInstanceOf(Error);
    expect({ message: error.message, code: error.code, status: error.status, data: error.data }).toEqual({
      status: undefined,
      data: undefined,
      ...expected,
    });
  });

  it('is read by code and status whatever the value', () => {
    expect(codigoDe(new BridgeError('x', 'disk_full'))).toBe('disk_full');
    expect(codigoDe({ message: 'x', code: 'refused' })).toBe('refused');
    expect(codigoDe(new Error('x'))).toBeNull();
    expect(codigoDe('x')).toBeNull();
    expect(codigoDe(null)).toBeNull();
    expect(statusDe(new BridgeError('x', 'service_error', 503))).toBe(503);
    expect(statusDe({ status: 'x' })).toBeNull();
  });
});
