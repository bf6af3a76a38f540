import { describe, expect, it } from 'vitest';
import { AmbientPlayer, type AmbientId } from './ambient';
import { readSoundSettings } from './sound';
import { CUES, renderCue, shimmerTail, type CueContext } from './synth';

/** A context that records what is scheduled on every node, by node kind. */
function recordingContext(currentTime = 10) {
  const log: string[] = [];
  let n = 0;
  const param = (name: string, value = 0) => ({
    value,
    setValueAtTime: (v: number, t: number) => log.push(`${name}.set ${v} @${+t.toFixed(3)}`),
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name}.exp ${v} @${+t.toFixed(3)}`),
    linearRampToValueAtTime: (v: number, t: number) => log.push(`${name}.lin ${v} @${+t.toFixed(3)}`),
    cancelScheduledValues: () => undefined,
  });
  const node = (kind: string) => {
    const id = `${kind}${n++}`;
    return {
      id,
      connect: () => undefined,
      disconnect: () => log.push(`${id}.disconnect`),
      start: (t: number) => log.push(`${id}.start @${+t.toFixed(3)}`),
      stop: (t: number) => log.push(`${id}.stop @${+t.toFixed(3)}`),
      gain: param(`${id}.gain`, 1),
      frequency: param(`${id}.frequency`),
      detune: param(`${id}.detune`),
      delayTime: param(`${id}.delay`),
      Q: param(`${id}.q`),
      type: '',
      buffer: null as unknown,
    };
  };
  const ctx = {
    currentTime,
    sampleRate: 1000,
    destination: node('out'),
    createGain: () => node('gain'),
    createDelay: () => node('delay'),
    createBiquadFilter: () => node('filter'),
    createOscillator: () => node('osc'),
    createBufferSource: () => node('src'),
    createBuffer: (_c: number, length: number) => ({ length, getChannelData: () => new Float32Array(length) }),
  };
  return { ctx: ctx as unknown as CueContext, log };
}

describe('the cues', () => {
  it('schedules each layer of "success" with its envelope from the current time and releases after the echo', () => {
    const { ctx, log } = recordingContext(10);
    let release: [() => void, number] | null = null;
    renderCue(ctx, CUES.success, (fn, ms) => (release = [fn, ms]));
    const envelopes = log
      .filter((l) => /gain\.(set|exp)|osc\d+\.(start|stop)/.test(l))
      .map((l) => l.replace(/\w+\d+\./, ''));
    expect(envelopes).toEqual([
      'gain.set 0.0001 @10',
      'gain.exp 0.06 @10.004',
      'gain.exp 0.0001 @10.094',
      'start @10',
      'stop @10.144',
      'gain.set 0.0001 @10.06',
      'gain.exp 0.06 @10.064',
      'gain.exp 0.0001 @10.164',
      'start @10.06',
      'stop @10.214',
      'gain.set 0.0001 @10.12',
      'gain.exp 0.07 @10.124',
      'gain.exp 0.0001 @10.304',
      'start @10.12',
      'stop @10.354',
    ]);
    // Longest layer 0.354 s, the echo 0.1 × (1 + ⌈ln 0.001 / ln 0.22⌉) = 0.6 s, then 0.05 s.
    expect(release![1]).toBeCloseTo(1004, 6);
    release![0]();
    expect(log.filter((l) => l.endsWith('disconnect'))).toHaveLength(5);
  });

  it('plays the noise of "ready" from a buffer as long as its envelope', () => {
    const { ctx, log } = recordingContext(2);
    renderCue(ctx, CUES.ready, () => undefined);
    expect(log.filter((l) => /^src\d+\.start/.test(l)).map((l) => l.split(' ')[1])).toEqual(['@2']);
    // The tones wait for the click: they start 25 ms later.
    expect(log.filter((l) => /^osc\d+\.start/.test(l)).map((l) => l.split(' ')[1])).toEqual(['@2.025', '@2.025']);
  });

  it.each([
    [0.12, 0.25, 0.72],
    [0.1, 0, 0],
    [0.1, 1, 0.1],
  ])('lets an echo of delay %f and feedback %f ring for %f s', (delay, feedback, tail) => {
    expect(shimmerTail(delay, feedback)).toBeCloseTo(tail, 9);
  });
});

describe('the sound settings', () => {
  it.each([
    [null, null, { enabled: true, pomodoro: true, tasks: true, ambience: 'none' }],
    [null, 'off', { enabled: false, pomodoro: true, tasks: true, ambience: 'none' }],
    [
      '{"enabled":true,"tasks":"no","ambience":"selva"}',
      'off',
      { enabled: true, pomodoro: true, tasks: true, ambience: 'none' },
    ],
    [
      '{"pomodoro":false,"ambience":"lluvia"}',
      null,
      { enabled: true, pomodoro: false, tasks: true, ambience: 'lluvia' },
    ],
    ['{', null, { enabled: true, pomodoro: true, tasks: true, ambience: 'none' }],
  ])('reads %s (old switch %s)', (raw, legacy, expected) => {
    expect(readSoundSettings(raw, legacy)).toEqual(expected);
  });
});

/** An ambient player over a fake context; loads resolve when the test says so. */
function ambientRig() {
  const log: string[] = [];
  const timers = new Map<number, () => void>();
  let timerId = 0;
  const pendingLoads: [AmbientId, (b: AudioBuffer | null) => void][] = [];
  let loads = 0;
  const ctx = {
    state: 'running',
    currentTime: 5,
    destination: {},
    resume: () => Promise.resolve(),
    createGain: () => {
      const gain = {
        value: 0,
        setValueAtTime: () => undefined,
        cancelScheduledValues: () => undefined,
        linearRampToValueAtTime: (v: number, t: number) => log.push(`ramp ${v} @${t}`),
      };
      return { gain, connect: () => undefined, disconnect: () => undefined };
    },
    createBufferSource: () => {
      const source = {
        buffer: null as null | { id: string },
        loop: false,
        loopStart: 0,
        loopEnd: 0,
        connect: () => undefined,
        disconnect: () => undefined,
        onended: null,
        start: (t: number, offset: number) =>
          log.push(
            `start ${source.buffer!.id} loop ${source.loop} ${source.loopStart}-${source.loopEnd} @${t}+${offset}`,
          ),
        stop: (t: number) => log.push(`stop ${source.buffer!.id} @${t}`),
      };
      return source;
    },
  };
  const player = new AmbientPlayer({
    createContext: () => ctx as unknown as AudioContext,
    fetchDecode: (_c, id) => {
      loads++;
      return new Promise((resolve) => pendingLoads.push([id, resolve]));
    },
    setTimer: (fn) => {
      timers.set(++timerId, fn);
      return timerId;
    },
    clearTimer: (h) => timers.delete(h as number),
    onNextGesture: () => undefined,
  });
  const settle = async () => {
    while (pendingLoads.length) {
      const [id, resolve] = pendingLoads.shift()!;
      resolve({ id } as unknown as AudioBuffer);
    }
    await new Promise((r) => setTimeout(r, 0));
  };
  return { player, log, timers, settle, loads: () => loads };
}

describe('the ambient player', () => {
  it('plays the chosen sound only while a flag is on, fading in and out over a quarter second', async () => {
    const { player, log, settle } = ambientRig();
    player.setChosen('lluvia');
    await settle();
    expect(log).toEqual([]);
    player.setPomodoroFlag(true);
    await settle();
    expect(log).toEqual(['ramp 0.55 @5.25', 'start lluvia loop true 1-41 @5+1']);
    player.setClockFlag(true);
    player.setPomodoroFlag(false);
    expect(player.current).toBe('lluvia');
    player.setClockFlag(false);
    expect(log.slice(2)).toEqual(['ramp 0 @5.25', 'stop lluvia @5.25']);
    expect(player.current).toBeNull();
  });

  it('cross-fades to a newly chosen sound while running, and ignores previews then', async () => {
    const { player, log, settle, timers } = ambientRig();
    player.setChosen('lluvia');
    player.setPomodoroFlag(true);
    await settle();
    player.previewSound('reloj');
    expect(timers.size).toBe(0);
    player.setChosen('tormenta');
    await settle();
    expect(log.slice(2)).toEqual([
      'ramp 0 @5.25',
      'stop lluvia @5.25',
      'ramp 0.57 @5.25',
      'start tormenta loop true 1-73 @5+1',
    ]);
  });

  it('previews for six seconds while nothing runs, and a flag turning on ends the preview', async () => {
    const { player, log, settle, timers } = ambientRig();
    player.previewSound('tormenta');
    await settle();
    expect(player.current).toBe('tormenta');
    const [[, end]] = [...timers];
    end();
    expect(player.current).toBeNull();
    player.previewSound('reloj');
    await settle();
    player.setPomodoroFlag(true); // chosen is none: the preview stops and nothing plays
    expect(player.current).toBeNull();
    expect(log[log.length - 1]).toBe('stop reloj @5.25');
  });

  it('loads a sound once for two requests, keeps two decoded and evicts the least recently used', async () => {
    const { player, settle, loads } = ambientRig();
    player.previewSound('lluvia');
    player.previewSound('reloj');
    player.previewSound('lluvia');
    await settle();
    expect(loads()).toBe(2);
    player.previewSound('tormenta');
    await settle();
    expect(player.cachedIds()).toEqual(['reloj', 'tormenta']);
    player.previewSound('reloj'); // a hit: reloj is now the most recently used
    player.previewSound('lluvia');
    await settle();
    expect(loads()).toBe(4);
    expect(player.cachedIds()).toEqual(['reloj', 'lluvia']);
  });
});
