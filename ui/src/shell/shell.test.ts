import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { iniciales } from '../components/Avatar';
import { leerAvisos } from '../prefs/notifications';
import { parseSpaceKey } from '../activities/spaceKey';
import { destinoDeAtajo } from './Shortcuts';
import { leerEnlace } from '../lib/deeplink';
import { createChannel } from '../lib/notifiers';
import { throttleBothEdges } from '../lib/throttle';

describe('the pending-count throttle', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it('reads at once and once more when the window ends, for a burst of 20 changes in 250 ms', () => {
    const read = vi.fn();
    const throttle = throttleBothEdges(read, 250);
    for (let i = 0; i < 20; i += 1) {
      throttle();
      vi.advanceTimersByTime(12);
    }
    expect(read).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(250);
    expect(read).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1000);
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('goes idle after a quiet window, so the next change reads at once', () => {
    const read = vi.fn();
    const throttle = throttleBothEdges(read, 250);
    throttle();
    vi.advanceTimersByTime(300);
    throttle();
    expect(read).toHaveBeenCalledTimes(2);
    throttle.cancel();
    vi.advanceTimersByTime(300);
    expect(read).toHaveBeenCalledTimes(2);
  });
});

describe('deep links', () => {
  const id = '3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f';
  it.each([
    [`pluro://task/${id}`, { tipo: 'tarea', id }],
    [`pluro://task/${id.toUpperCase()}`, { tipo: 'tarea', id }],
    [`PLURO://TASK/${id}`, { tipo: 'tarea', id }],
    [`pluro:task/${id}`, { tipo: 'tarea', id }],
    ['pluro://settings/notifications', { tipo: 'notificaciones' }],
    ['pluro://task/not-a-uuid', null],
    [`pluro://task/${id}/extra`, null],
    [`pluro://tasks/${id}`, null],
    ['pluro://settings/sounds', null],
    [`https://task/${id}`, null],
    ['pluro://task/%E0%A4%A', null],
    ['', null],
  ])('%s', (address, expected) => {
    expect(leerEnlace(address)).toEqual(expected);
  });
});

describe('global shortcuts', () => {
  const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>>) => ({
    key,
    code: /^\d$/.test(key) ? `Digit${key}` : key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [press('1', { ctrlKey: true }), '/'],
    [press('2', { metaKey: true }), '/focus'],
    [press('3', { ctrlKey: true }), '/agenda'],
    [press('4', { ctrlKey: true }), '/jornada'],
    [press('5', { ctrlKey: true }), null],
    [press('1', {}), null],
    [press('1', { ctrlKey: true, shiftKey: true }), null],
    [press('2', { metaKey: true, altKey: true }), null],
    // Shift+1 on a keyboard gives "!": the physical key still says which digit it was.
    [{ ...press('!', { ctrlKey: true, shiftKey: true }), code: 'Digit1' }, null],
  ])('%o -> %s', (event, to) => {
    expect(destinoDeAtajo(event)).toBe(to);
  });
});

describe('small shell rules', () => {
  it.each([
    ['Ana María Ruiz', 'AR'],
    ['ana', 'A'],
    ['  élodie   durand ', 'ÉD'],
    ['', ''],
  ])('initials of %j are %j', (name, expected) => {
    expect(iniciales(name)).toBe(expected);
  });

  it.each([
    [':00000000-0000-4000-8000-000000000001', { ownerId: '', spaceId: '00000000-0000-4000-8000-000000000001' }],
    ['u1:abc', { ownerId: 'u1', spaceId: 'abc' }],
    ['garbage', { ownerId: '', spaceId: '00000000-0000-4000-8000-000000000001' }],
    [null, { ownerId: '', spaceId: '00000000-0000-4000-8000-000000000001' }],
  ])('the space key %j', (key, expected) => {
    expect(parseSpaceKey(key)).toEqual(expected);
  });

  it.each([
    [null, { pomodoro: true, reminders: true, taskCreated: false }],
    ['{', { pomodoro: true, reminders: true, taskCreated: false }],
    ['{"pomodoro":false,"reminders":"no","taskCreated":true}', { pomodoro: false, reminders: true, taskCreated: true }],
  ])('notification preferences from %j', (raw, expected) => {
    expect(leerAvisos(raw)).toEqual(expected);
  });

  it('keeps notifying the other listeners when one throws', () => {
    const canal = createChannel<number>('fallo');
    const heard: number[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    canal.subscribe(() => {
      throw new Error('boom');
    });
    const off = canal.subscribe((n) => heard.push(n));
    canal.emit(1);
    off();
    canal.emit(2);
    expect(heard).toEqual([1]);
    expect(spy).toHaveBeenCalledWith('fallo', expect.any(Error));
    spy.mockRestore();
  });
});
