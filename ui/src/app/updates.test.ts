import { afterEach, describe, expect, it, vi } from 'vitest';
import { linkKey } from './links';
import type { MakerPage } from './links';
import { createUpdateChecker, isNewer, noticeShown } from './updates';
import type { UpdateChecker, UpdateCheckerDeps } from './updates';

describe('whether the published version is newer than the running one', () => {
  it.each([
    // published, running, newer
    ['1.2.1', '1.2.0', true],
    ['1.2.0', '1.2.0', false],
    ['1.1.9', '1.2.0', false],
    ['v1.2.0', '1.2', false],
    ['V1.2.0', '1.2.0', false],
    ['  v1.2.1\n', '1.2.0', true],
    ['1.10.0', '1.9.3', true],
    ['1.9.3', '1.10.0', false],
    ['1.3.0-beta', '1.3.0', false],
    ['1.3.0-beta.2', '1.2.9', true],
    ['1.3.0', '1.3.0-rc1', false],
    ['2', '1.99.99', true],
    ['1.2.0.1', '1.2', true],
    ['01.02.10', '1.2.9', true],
    ['12345678901234567890.0', '12345678901234567889.9', true],
    // Texts that are not versions never make a notice.
    ['nueva', '1.0.0', false],
    ['1.0.0', 'dev', false],
    ['vv1.3.0', '1.0.0', false],
    ['1..3', '1.0.0', false],
    ['1.3.', '1.0.0', false],
    ['.1.3', '1.0.0', false],
    ['1.3.0+build', '1.0.0', false],
    ['1 .3', '1.0.0', false],
    ['-1.3', '1.0.0', false],
    ['', '1.0.0', false],
    ['v', '1.0.0', false],
  ])('%j over %j: %s', (published, running, newer) => {
    expect(isNewer(published, running)).toBe(newer);
  });

  it('is not newer while either version is unknown', () => {
    expect(isNewer(null, '1.0.0')).toBe(false);
    expect(isNewer('2.0.0', null)).toBe(false);
  });
});

describe("the keys of the maker's pages", () => {
  it.each<[MakerPage, string, string]>([
    ['privacy', 'privacy-es', 'privacy'],
    ['terms', 'terms-es', 'terms'],
    ['licenses', 'licenses-es', 'licenses'],
    ['download', 'download-es', 'download'],
    ['instagram', 'instagram', 'instagram'],
    ['tiktok', 'tiktok', 'tiktok'],
  ])('%s is %s in Spanish and %s in English', (page, spanish, english) => {
    expect(linkKey(page, 'es')).toBe(spanish);
    expect(linkKey(page, 'en')).toBe(english);
  });
});

/** A published version the test answers by hand, one check at a time. */
function site() {
  const pending: { resolve: (v: string) => void; reject: (e: Error) => void }[] = [];
  const fetchLatest = vi.fn(
    () =>
      new Promise<string>((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  );
  // The holder asks once it has read the running version: let that happen first.
  const answer = async (version: string) => {
    await vi.advanceTimersByTimeAsync(0);
    pending.shift()!.resolve(version);
    await vi.advanceTimersByTimeAsync(0);
  };
  const fail = async () => {
    await vi.advanceTimersByTimeAsync(0);
    pending.shift()!.reject(new Error('La landing respondió 503 al pedir la última versión.'));
    await vi.advanceTimersByTimeAsync(0);
  };
  return { fetchLatest, answer, fail, pending };
}

describe('the update holder', () => {
  let checker: UpdateChecker | null = null;
  afterEach(() => {
    checker?.stop();
    checker = null;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const make = (deps: Partial<UpdateCheckerDeps> & Pick<UpdateCheckerDeps, 'fetchLatest'>) => {
    let stored: string | null = deps.readDismissed?.() ?? null;
    checker = createUpdateChecker({
      readVersion: () => Promise.resolve('1.3.0'),
      readDismissed: () => stored,
      writeDismissed: (v) => {
        stored = v;
      },
      ...deps,
    });
    return { checker, stored: () => stored };
  };

  it('checks at once when started, then every 6 hours, and only once however many views start it', async () => {
    vi.useFakeTimers();
    const published = site();
    const { checker } = make({ fetchLatest: published.fetchLatest });
    checker.start();
    checker.start();
    expect(checker.getState().comprobando).toBe(true);
    await published.answer('1.3.0');
    expect(checker.getState()).toMatchObject({ actual: '1.3.0', ultima: '1.3.0', nueva: false, comprobando: false });
    expect(published.fetchLatest).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(6 * 60 * 60 * 1000 - 1);
    expect(published.fetchLatest).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(published.fetchLatest).toHaveBeenCalledTimes(2);
    await published.answer('1.4.0');
    expect(checker.getState()).toMatchObject({ ultima: '1.4.0', nueva: true });
  });

  it('does nothing on a check asked for while one runs', async () => {
    vi.useFakeTimers();
    const published = site();
    const { checker } = make({ fetchLatest: published.fetchLatest });
    const first = checker.check();
    const second = checker.check();
    await published.answer('1.4.0');
    expect(published.fetchLatest).toHaveBeenCalledTimes(1);
    await Promise.all([first, second]);
    expect(published.pending).toHaveLength(0);
  });

  it('keeps the last known version after a failed check, and clears the failure on the next success', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const published = site();
    const { checker } = make({ fetchLatest: published.fetchLatest });
    void checker.check();
    await published.answer('1.4.0');
    void checker.check();
    await published.fail();
    expect(checker.getState()).toMatchObject({ ultima: '1.4.0', nueva: true, error: true, comprobando: false });
    expect(console.warn).toHaveBeenCalledWith('No se pudo comprobar si hay una versión nueva', expect.any(Error));
    void checker.check();
    await published.answer('1.4.0');
    expect(checker.getState().error).toBe(false);
  });

  it('fails the check when the running version cannot be read, without asking the site', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const fetchLatest = vi.fn(() => Promise.resolve('9.0.0'));
    const { checker } = make({ fetchLatest, readVersion: () => Promise.reject(new Error('sin host')) });
    await checker.check();
    expect(checker.getState()).toMatchObject({ actual: null, ultima: null, nueva: false, error: true });
    expect(fetchLatest).not.toHaveBeenCalled();
  });

  it('remembers "not now" for that version only: the next published version shows again', async () => {
    vi.useFakeTimers();
    const published = site();
    const held = make({ fetchLatest: published.fetchLatest });
    void held.checker.check();
    await published.answer('1.4.0');
    expect(noticeShown(held.checker.getState())).toBe(true);

    held.checker.dismiss();
    expect(held.stored()).toBe('1.4.0');
    expect(noticeShown(held.checker.getState())).toBe(false);

    // A later run reads the stored choice: still hidden for 1.4.0…
    const later = make({ fetchLatest: published.fetchLatest, readDismissed: () => '1.4.0' });
    void later.checker.check();
    await published.answer('1.4.0');
    expect(noticeShown(later.checker.getState())).toBe(false);
    // …and shown again once 1.4.1 is published.
    void later.checker.check();
    await published.answer('1.4.1');
    expect(noticeShown(later.checker.getState())).toBe(true);
  });

  it('shows no notice for a published version that is not newer, whatever was dismissed', async () => {
    const { checker } = make({ fetchLatest: () => Promise.resolve('v1.3'), readDismissed: () => null });
    await checker.check();
    expect(checker.getState()).toMatchObject({ ultima: 'v1.3', nueva: false });
    expect(noticeShown(checker.getState())).toBe(false);
  });
});
