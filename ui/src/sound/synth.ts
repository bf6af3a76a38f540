// The synthesised cues: a few enveloped layers into a master gain, with an optional echo
// (the shimmer) whose loop is cut once it has fallen below a thousandth. Rendering only
// schedules nodes on the given context, so a recording fake can check every time.

export type CueName = 'chime' | 'success' | 'ready';

interface LayerBase {
  offset?: number;
  attack: number;
  decay: number;
  peak: number;
}

export interface ToneLayer extends LayerBase {
  kind: 'tone';
  type: OscillatorType;
  freq: number;
  detune?: number;
  glideTo?: number;
}

export interface NoiseLayer extends LayerBase {
  kind: 'noise';
  filter: BiquadFilterType;
  freq: number;
  q: number;
}

export type Layer = ToneLayer | NoiseLayer;

export interface Shimmer {
  delay: number;
  feedback: number;
  wet: number;
  lowpass: number;
}

export interface CueDef {
  gain: number;
  layers: Layer[];
  shimmer?: Shimmer;
}

const sine = (freq: number, attack: number, decay: number, peak: number, offset?: number): ToneLayer => ({
  kind: 'tone',
  type: 'sine',
  freq,
  attack,
  decay,
  peak,
  offset,
});

export const CUES: Readonly<Record<CueName, CueDef>> = {
  chime: {
    gain: 0.5,
    layers: [sine(1046.5, 0.006, 0.22, 0.09), sine(1568, 0.006, 0.26, 0.08, 0.09)],
    shimmer: { delay: 0.12, feedback: 0.25, wet: 0.18, lowpass: 4000 },
  },
  success: {
    gain: 0.5,
    layers: [
      sine(880, 0.004, 0.09, 0.06),
      sine(1108.73, 0.004, 0.1, 0.06, 0.06),
      sine(1318.51, 0.004, 0.18, 0.07, 0.12),
    ],
    shimmer: { delay: 0.1, feedback: 0.22, wet: 0.16, lowpass: 4500 },
  },
  ready: {
    gain: 0.45,
    layers: [
      { kind: 'noise', filter: 'bandpass', freq: 3200, q: 1.7, attack: 0.001, decay: 0.018, peak: 0.1 },
      sine(659.25, 0.012, 0.2, 0.05, 0.025),
      sine(987.77, 0.012, 0.22, 0.035, 0.025),
    ],
    shimmer: { delay: 0.13, feedback: 0.2, wet: 0.13, lowpass: 3600 },
  },
};

export const isCue = (name: unknown): name is CueName => name === 'chime' || name === 'success' || name === 'ready';

/** How long the echo keeps sounding: until it falls below a thousandth of the dry level. */
export function shimmerTail(delay: number, feedback: number): number {
  if (feedback <= 0) return 0;
  if (feedback >= 1) return delay;
  return delay * (1 + Math.ceil(Math.log(0.001) / Math.log(feedback)));
}

const FLOOR = 0.0001;
const LAYER_TAIL = 0.05;

/** Seconds after the cue's start at which its nodes are released. */
export function cueLength(def: CueDef): number {
  const longest = Math.max(...def.layers.map((l) => (l.offset ?? 0) + l.attack + l.decay + LAYER_TAIL));
  return longest + (def.shimmer ? shimmerTail(def.shimmer.delay, def.shimmer.feedback) : 0) + 0.05;
}

/** The part of the audio context a cue needs (so tests can hand in a recorder). */
export type CueContext = Pick<
  BaseAudioContext,
  | 'currentTime'
  | 'sampleRate'
  | 'destination'
  | 'createGain'
  | 'createDelay'
  | 'createBiquadFilter'
  | 'createOscillator'
  | 'createBuffer'
  | 'createBufferSource'
>;

/** Schedules the cue at the context's current time; `later` releases the nodes afterwards. */
export function renderCue(
  ctx: CueContext,
  def: CueDef,
  later: (fn: () => void, ms: number) => void = setTimeout,
): void {
  const T = ctx.currentTime;
  const master = ctx.createGain();
  master.gain.value = def.gain;
  master.connect(ctx.destination);
  const released: AudioNode[] = [master];
  if (def.shimmer) {
    const delay = ctx.createDelay(1);
    delay.delayTime.value = def.shimmer.delay;
    const lowpass = ctx.createBiquadFilter();
    lowpass.type = 'lowpass';
    lowpass.frequency.value = def.shimmer.lowpass;
    const feedback = ctx.createGain();
    feedback.gain.value = def.shimmer.feedback;
    const wet = ctx.createGain();
    wet.gain.value = def.shimmer.wet;
    master.connect(delay);
    delay.connect(lowpass);
    lowpass.connect(feedback);
    feedback.connect(delay);
    lowpass.connect(wet);
    wet.connect(ctx.destination);
    released.push(delay, lowpass, feedback, wet);
  }
  for (const layer of def.layers) {
    const start = T + (layer.offset ?? 0);
    const end = start + layer.attack + layer.decay;
    const env = ctx.createGain();
    env.gain.setValueAtTime(FLOOR, start);
    env.gain.exponentialRampToValueAtTime(layer.peak, start + layer.attack);
    env.gain.exponentialRampToValueAtTime(FLOOR, end);
    env.connect(master);
    if (layer.kind === 'tone') {
      const osc = ctx.createOscillator();
      osc.type = layer.type;
      osc.frequency.setValueAtTime(layer.freq, start);
      if (layer.glideTo !== undefined) osc.frequency.exponentialRampToValueAtTime(layer.glideTo, end);
      if (layer.detune !== undefined) osc.detune.value = layer.detune;
      osc.connect(env);
      osc.start(start);
      osc.stop(end + LAYER_TAIL);
    } else {
      const length = Math.max(1, Math.round((layer.attack + layer.decay + LAYER_TAIL) * ctx.sampleRate));
      const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < length; i++) data[i] = Math.random() * 2 - 1;
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      const filter = ctx.createBiquadFilter();
      filter.type = layer.filter;
      filter.frequency.value = layer.freq;
      filter.Q.value = layer.q;
      source.connect(filter);
      filter.connect(env);
      source.start(start);
    }
  }
  later(() => released.forEach((node) => node.disconnect()), cueLength(def) * 1000);
}
