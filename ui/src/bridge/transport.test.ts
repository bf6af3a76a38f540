import { describe, expect, it, vi } from 'vitest';
import { createChannelTransport, type PluroHostObject } from './channelTransport';
import { BridgeError } from './failure';
import { CALL_TIMEOUT_MS, CONNECTION_LOST_MESSAGE, TIMED_OUT_MESSAGE, type Transport } from './protocol';
import { bridgeSocketUrl, createSocketTransport, type SocketHandlers } from './socketTransport';

// A fake core end for each transport, driven the same way: make the link
// ready, look at what was sent, answer a call, push an event.
interface FakeCore {
  transport: Transport;
  ready(): Promise<void>;
  sent(): { id: number; name: string; args: unknown }[];
  answer(id: number, answer: object): void;
  push(event: string, payload: unknown): void;
}

function fakeSocketCore(): FakeCore & { close(): void; raw(text: string): void } {
  const frames: string[] = [];
  let handlers!: SocketHandlers;
  const transport = createSocketTransport((h) => {
    handlers = h;
    return { send: (text) => frames.push(text) };
  });
  return {
    transport,
    ready() {
      handlers.onOpen();
      return Promise.resolve();
    },
    sent: () =>
      frames.map((f) => {
        const { id, command, args } = JSON.parse(f) as { id: number; command: string; args: unknown };
        return { id, name: command, args };
      }),
    answer: (id, answer) => handlers.onMessage(JSON.stringify({ id, ...answer })),
    push: (event, payload) => handlers.onMessage(JSON.stringify({ event, payload })),
    close: () => handlers.onClose(),
    raw: (text) => handlers.onMessage(text),
  };
}

function fakeChannelCore(): FakeCore {
  const calls: { id: number; name: string; args: unknown }[] = [];
  let answered: ((id: number, json: string) => void) | undefined;
  let event: ((name: string, json: string) => void) | undefined;
  const obj: PluroHostObject = {
    call: (id, name, argsJson) => calls.push({ id, name, args: JSON.parse(argsJson) as unknown }),
    answered: { connect: (cb) => (answered = cb) },
    event: { connect: (cb) => (event = cb) },
  };
  let publish!: (o: PluroHostObject) => void;
  const transport = createChannelTransport(new Promise((resolve) => (publish = resolve)));
  return {
    transport,
    async ready() {
      publish(obj);
      await flush();
    },
    sent: () => calls,
    answer: (id, answer) => answered!(id, JSON.stringify(answer)),
    push: (name, payload) => event!(name, payload === undefined ? '' : JSON.stringify(payload)),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe.each([
  ['WebSocket', fakeSocketCore],
  ['WebChannel', fakeChannelCore],
])('bridge over %s', (_name, makeCore) => {
  it('holds calls made before the link is ready and sends them in order once it is', async () => {
    const core = makeCore();
    const first = core.transport.invoke('getVersion', {});
    const second = core.transport.invoke('listSpaces', { owner: 'x' });
    await flush();
    expect(core.sent()).toEqual([]);

    await core.ready();
    expect(core.sent().map((c) => [c.name, c.args])).toEqual([
      ['getVersion', {}],
      ['listSpaces', { owner: 'x' }],
    ]);
    const [a, b] = core.sent();
    core.answer(a.id, { ok: true, value: '1.0.0' });
    core.answer(b.id, { ok: true, value: [] });
    await expect(first).resolves.toBe('1.0.0');
    await expect(second).resolves.toEqual([]);
  });

  it('matches answers to their calls by id, whatever order they arrive in', async () => {
    const core = makeCore();
    await core.ready();
    const calls = ['a', 'b', 'c'].map((n) => core.transport.invoke(n, {}));
    await flush();
    const ids = core.sent().map((c) => c.id);
    expect(new Set(ids).size).toBe(3);

    core.answer(ids[2], { ok: true, value: 'C' });
    core.answer(ids[0], { ok: true, value: 'A' });
    core.answer(ids[1], { ok: true, value: 'B' });
    await expect(Promise.all(calls)).resolves.toEqual(['A', 'B', 'C']);
  });

  it("rejects a failed command with exactly the core's text, leaving other calls alone", async () => {
    const core = makeCore();
    await core.ready();
    const failing = core.transport.invoke('listSpaces', {});
    const fine = core.transport.invoke('getVersion', {});
    await flush();
    const [f, g] = core.sent();

    core.answer(f.id, { ok: false, error: 'No existe el espacio «Trabajo».', code: 'not_found' });
    await expect(failing).rejects.toThrow(new Error('No existe el espacio «Trabajo».'));
    await expect(failing).rejects.toBeInstanceOf(Error);
    await expect(failing).rejects.toBeInstanceOf(BridgeError);
    await expect(failing).rejects.toMatchObject({ message: 'No existe el espacio «Trabajo».', code: 'not_found' });

    // A stray repeat of the same id must not disturb anything.
    core.answer(f.id, { ok: true, value: 'late' });
    core.answer(g.id, { ok: true, value: '1.0.0' });
    await expect(fine).resolves.toBe('1.0.0');
  });

  it.each([
    [{ ok: false }, ''],
    [{ ok: false, error: null }, ''],
    [{ ok: false, error: { code: 7 } }, '{"code":7}'],
  ])('rejects a failure without a text (%j) with a readable message and the code internal', async (answer, message) => {
    const core = makeCore();
    await core.ready();
    const call = core.transport.invoke('listSpaces', {});
    await flush();
    core.answer(core.sent()[0].id, answer);
    await expect(call).rejects.toThrow(new Error(message));
    await expect(call).rejects.toMatchObject({ code: 'internal' });
  });

  it.each<[string, object, object]>([
    [
      'a service that failed without a message',
      { ok: false, error: 'Error del servidor (503).', code: 'service_error', status: 503 },
      { message: 'Error del servidor (503).', code: 'service_error', status: 503 },
    ],
    [
      'the service out of reach, without a status',
      { ok: false, error: 'No se pudo conectar con el servidor.', code: 'service_unreachable' },
      { message: 'No se pudo conectar con el servidor.', code: 'service_unreachable' },
    ],
    [
      "the service's own code with its details",
      {
        ok: false,
        error: 'Esta cuenta está programada para eliminarse.',
        code: 'account_pending_deletion',
        status: 403,
        data: { purgeAt: 1775001600000 },
      },
      {
        message: 'Esta cuenta está programada para eliminarse.',
        code: 'account_pending_deletion',
        status: 403,
        data: { purgeAt: 1775001600000 },
      },
    ],
    [
      'a full disk',
      { ok: false, error: 'No queda espacio en el disco; no se guardó nada.', code: 'disk_full' },
      { message: 'No queda espacio en el disco; no se guardó nada.', code: 'disk_full' },
    ],
  ])('rejects %s with its code, status and data beside the text', async (_what, answer, expected) => {
    const core = makeCore();
    await core.ready();
    const call = core.transport.invoke('signIn', {});
    await flush();
    core.answer(core.sent()[0].id, answer);
    const error = await call.then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(BridgeError);
    const { message, code, status, data } = error as BridgeError;
    expect({ message, code, status, data }).toEqual({ status: undefined, data: undefined, ...expected });
  });

  it('fails a call the core never answers after its time-out, and ignores an answer after it', async () => {
    const core = makeCore();
    await core.ready();
    vi.useFakeTimers();
    try {
      const lost = core.transport.invoke('createSpace', { name: 'roto' });
      const answered = core.transport.invoke('listSpaces', {});
      const dialog = core.transport.invoke('attachments_pick', {});
      lost.catch(() => undefined);
      await vi.advanceTimersByTimeAsync(0);
      const [l, a, d] = core.sent();
      core.answer(a.id, { ok: true, value: [] });
      await expect(answered).resolves.toEqual([]);

      await vi.advanceTimersByTimeAsync(CALL_TIMEOUT_MS);
      await expect(lost).rejects.toMatchObject({ message: TIMED_OUT_MESSAGE, code: 'timed_out' });
      core.answer(l.id, { ok: true, value: 'late' });
      // A file dialog waits for the person as long as they take.
      let settled = false;
      void dialog.finally(() => (settled = true));
      await vi.advanceTimersByTimeAsync(10 * CALL_TIMEOUT_MS);
      expect(settled).toBe(false);
      core.answer(d.id, { ok: true, value: null });
      await expect(dialog).resolves.toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('delivers events to their listeners until each unlistens', async () => {
    const core = makeCore();
    const seenA: unknown[] = [];
    const seenB: unknown[] = [];
    const seenOther: unknown[] = [];
    const stopA = core.transport.listen('activity-change', (p) => seenA.push(p));
    core.transport.listen('activity-change', (p) => seenB.push(p));
    core.transport.listen('people-reload', (p) => seenOther.push(p));
    await core.ready();

    core.push('activity-change', { tipo: 'borrada', id: 't1' });
    stopA();
    core.push('activity-change', { tipo: 'varias' });
    core.push('deep-link://new-url', ['pluro://x']);

    expect(seenA).toEqual([{ tipo: 'borrada', id: 't1' }]);
    expect(seenB).toEqual([{ tipo: 'borrada', id: 't1' }, { tipo: 'varias' }]);
    expect(seenOther).toEqual([]);
  });

  it('keeps delivering to other listeners when one throws', async () => {
    const core = makeCore();
    const seen: unknown[] = [];
    const quiet = console.error;
    console.error = () => undefined;
    try {
      core.transport.listen('after-sync', () => {
        throw new Error('boom');
      });
      core.transport.listen('after-sync', (p) => seen.push(p ?? 'none'));
      await core.ready();
      core.push('after-sync', undefined);
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual(['none']);
  });
});

describe('bridge over WebSocket when the connection drops', () => {
  it('rejects calls in flight, calls still queued and later calls with the lost-connection error', async () => {
    const queuedCore = fakeSocketCore();
    const queued = queuedCore.transport.invoke('getVersion', {});
    queuedCore.close(); // never opened: e.g. the token was refused
    await expect(queued).rejects.toThrow(CONNECTION_LOST_MESSAGE);
    await expect(queued).rejects.toMatchObject({ code: 'connection_lost' });

    const core = fakeSocketCore();
    await core.ready();
    const inFlight = core.transport.invoke('listSpaces', {});
    core.close();
    await expect(inFlight).rejects.toThrow(CONNECTION_LOST_MESSAGE);
    await expect(core.transport.invoke('getVersion', {})).rejects.toThrow(CONNECTION_LOST_MESSAGE);
    expect(core.sent()).toHaveLength(1);
  });

  it('ignores frames it cannot read instead of failing calls', async () => {
    const core = fakeSocketCore();
    await core.ready();
    const call = core.transport.invoke('getVersion', {});
    const quiet = console.error;
    console.error = () => undefined;
    try {
      for (const junk of ['{', '42', 'null', '{"nothing":1}', '{"id":999,"ok":true}']) core.raw(junk);
    } finally {
      console.error = quiet;
    }
    core.answer(core.sent()[0].id, { ok: true, value: '1.0.0' });
    await expect(call).resolves.toBe('1.0.0');
  });
});

describe('bridge over WebChannel when the host object is missing', () => {
  it('rejects every call with the reason', async () => {
    const transport = createChannelTransport(Promise.reject(new Error('sin canal')));
    await expect(transport.invoke('getVersion', {})).rejects.toThrow('sin canal');
    await expect(transport.invoke('listSpaces', {})).rejects.toMatchObject({
      message: 'sin canal',
      code: 'connection_lost',
    });
  });
});

describe('bridgeSocketUrl', () => {
  it.each([
    [{ protocol: 'http:', host: '127.0.0.1:4312', search: '?token=abc' }, 'ws://127.0.0.1:4312/bridge?token=abc'],
    [{ protocol: 'https:', host: 'example.test', search: '?x=1&token=abc' }, 'wss://example.test/bridge?token=abc'],
    [{ protocol: 'http:', host: 'h:1', search: '?token=a%2Bb%26c' }, 'ws://h:1/bridge?token=a%2Bb%26c'],
    [{ protocol: 'http:', host: 'h:1', search: '' }, 'ws://h:1/bridge?token='],
  ])('%o -> %s', (loc, url) => {
    expect(bridgeSocketUrl(loc, null)).toBe(url);
  });

  it('keeps the first address token for later pages of the same tab', () => {
    const kept = new Map<string, string>();
    const storage = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    };
    bridgeSocketUrl({ protocol: 'http:', host: 'h:1', search: '?token=first' }, storage);
    expect(bridgeSocketUrl({ protocol: 'http:', host: 'h:1', search: '' }, storage)).toBe(
      'ws://h:1/bridge?token=first',
    );
  });
});
