import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../bridge';
import { readPeople } from './people';

vi.mock('../../bridge', () => ({ invoke: vi.fn(), listen: () => () => {} }));

describe('reading the directory of known people', () => {
  afterEach(() => vi.restoreAllMocks());

  it('logs a failed read and names nobody, so authors show as another person', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.mocked(invoke).mockRejectedValue(new Error('disco'));
    await expect(readPeople()).resolves.toEqual({});
    expect(logged).toHaveBeenCalledWith('Error cargando los perfiles conocidos', expect.any(Error));
  });
});
