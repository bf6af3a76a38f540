#!/usr/bin/env node
// Writes the four ambient loops of the focus page (clock, steady rain, rain with distant
// thunder, birds at dawn) as MP3 files, synthesised from seeded noise and oscillators, so
// the same command always gives the same recordings.
//
// Every sound is built as one cycle of P samples that is periodic by construction: events
// that run past the end wrap to the start, and every filter runs twice round the cycle so its
// state at the start equals its state at the end. The file holds PAD seconds of the cycle's
// end, the whole cycle, then PAD seconds of its start; a player looping from PAD to PAD + P
// lands on the same waveform at the seam, whatever delay the MP3 decoder adds at the front.
//
// Needs `lame` (Debian package lame) on the PATH; only for regenerating, never for a build.
//   node tools/ambient/generate.mjs [output folder] [--check]
// --check decodes each file again and prints the samples on both sides of the loop points.

import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const SR = 44100;
const TAU = Math.PI * 2;

// ---------------------------------------------------------------- randomness

function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.range = (lo, hi) => lo + (hi - lo) * next();
  next.pick = (list) => list[Math.floor(next() * list.length)];
  next.gauss = () =>
    Math.sqrt(-2 * Math.log(next() + 1e-12)) * Math.cos(TAU * next());
  return next;
}

// ---------------------------------------------------------------- filters

/** RBJ biquad coefficients. */
function biquad(type, freq, q, gainDb = 0) {
  const w = (TAU * freq) / SR;
  const cos = Math.cos(w);
  const alpha = Math.sin(w) / (2 * q);
  const A = Math.pow(10, gainDb / 40);
  let b0, b1, b2, a0, a1, a2;
  if (type === "lowpass")
    [b0, b1, b2] = [(1 - cos) / 2, 1 - cos, (1 - cos) / 2];
  else if (type === "highpass")
    [b0, b1, b2] = [(1 + cos) / 2, -(1 + cos), (1 + cos) / 2];
  else if (type === "bandpass") [b0, b1, b2] = [alpha, 0, -alpha];
  else if (type === "peak")
    [b0, b1, b2] = [1 + alpha * A, -2 * cos, 1 - alpha * A];
  else throw new Error(type);
  if (type === "peak") [a0, a1, a2] = [1 + alpha / A, -2 * cos, 1 - alpha / A];
  else [a0, a1, a2] = [1 + alpha, -2 * cos, 1 - alpha];
  return { b0: b0 / a0, b1: b1 / a0, b2: b2 / a0, a1: a1 / a0, a2: a2 / a0 };
}

/** A per-sample processor for a chain of biquads. */
function chain(...stages) {
  const state = stages.map(() => [0, 0, 0, 0]);
  return (x) => {
    let v = x;
    for (let s = 0; s < stages.length; s++) {
      const c = stages[s];
      const m = state[s];
      const y =
        c.b0 * v + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
      m[1] = m[0];
      m[0] = v;
      m[3] = m[2];
      m[2] = y;
      v = y;
    }
    return v;
  };
}

/** Runs a processor round the cycle twice and keeps the second lap: a periodic output. */
function cyclic(input, processor) {
  const n = input.length;
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) processor(input[i]);
  for (let i = 0; i < n; i++) out[i] = processor(input[i]);
  return out;
}

/** Filters a short event (not cyclic): zero state, the event's own length. */
function filtered(samples, processor) {
  const out = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) out[i] = processor(samples[i]);
  return out;
}

/** A small Schroeder room (four combs, two all-passes), for the clock's room and the hills. */
function room(decaySeconds, scale = 1) {
  const combs = [1557, 1617, 1491, 1422].map((d) => {
    const len = Math.round(d * scale);
    const g = Math.pow(10, (-3 * len) / (decaySeconds * SR));
    return { buf: new Float32Array(len), i: 0, g, low: 0 };
  });
  const passes = [225, 556].map((d) => ({
    buf: new Float32Array(Math.round(d * scale)),
    i: 0,
  }));
  return (x) => {
    let sum = 0;
    for (const c of combs) {
      const y = c.buf[c.i];
      c.low = y * 0.7 + c.low * 0.3; // damping: the tail loses its highs first
      c.buf[c.i] = x + c.low * c.g;
      c.i = (c.i + 1) % c.buf.length;
      sum += y;
    }
    let v = sum / 4;
    for (const a of passes) {
      const y = a.buf[a.i];
      const w = v + y * 0.5;
      a.buf[a.i] = w;
      a.i = (a.i + 1) % a.buf.length;
      v = y - w * 0.5;
    }
    return v;
  };
}

// ---------------------------------------------------------------- building blocks

const zeros = (seconds) => new Float32Array(Math.round(seconds * SR));

/** Adds an event into the cycle at `at` seconds, wrapping past the end. */
function place(cycle, at, event, gain = 1) {
  const n = cycle.length;
  const start = Math.round(at * SR);
  for (let i = 0; i < event.length; i++)
    cycle[(((start + i) % n) + n) % n] += event[i] * gain;
}

function noise(n, random) {
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = random() * 2 - 1;
  return out;
}

/** A slow gain curve that repeats exactly over the cycle (whole numbers of turns). */
function swell(n, random, parts) {
  const out = new Float32Array(n);
  const terms = parts.map(([turns, depth]) => [turns, depth, random() * TAU]);
  for (let i = 0; i < n; i++) {
    let v = 1;
    for (const [turns, depth, phase] of terms)
      v += depth * Math.sin((TAU * turns * i) / n + phase);
    out[i] = v;
  }
  return out;
}

/** A tone with a pitch curve and an amplitude curve, both functions of time in the event. */
function tone(seconds, pitch, amp, harmonics = [1]) {
  const n = Math.round(seconds * SR);
  const out = new Float32Array(n);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const t = i / SR;
    phase += (TAU * pitch(t)) / SR;
    let v = 0;
    for (let h = 0; h < harmonics.length; h++)
      v += harmonics[h] * Math.sin(phase * (h + 1));
    out[i] = v * amp(t);
  }
  return out;
}

/** Attack-then-exponential-decay envelope. */
const hit = (attack, tau) => (t) =>
  t < attack ? t / attack : Math.exp(-(t - attack) / tau);
/** A rounded note envelope of the given length. */
const note =
  (length, edge = 0.15) =>
  (t) => {
    const e = Math.min(1, t / (length * edge), (length - t) / (length * edge));
    return e <= 0 ? 0 : Math.sin((Math.PI / 2) * Math.min(1, e));
  };

function mix(target, source, gain = 1) {
  for (let i = 0; i < target.length; i++) target[i] += source[i] * gain;
  return target;
}

function rms(x) {
  let s = 0;
  for (let i = 0; i < x.length; i++) s += x[i] * x[i];
  return Math.sqrt(s / x.length);
}

function peak(x) {
  let p = 0;
  for (let i = 0; i < x.length; i++) p = Math.max(p, Math.abs(x[i]));
  return p;
}

function scaleTo(x, gain) {
  for (let i = 0; i < x.length; i++) x[i] *= gain;
  return x;
}

const db = (v) => (20 * Math.log10(v)).toFixed(1);

// ---------------------------------------------------------------- the clock

function clock() {
  const random = rng(11);
  const cycle = zeros(14);
  // A wall clock: one beat a second, the escapement's "tick" and "tock" a little apart in
  // pitch, each a short strike ringing the case's resonances.
  const strike = (scale, loud) => {
    const n = Math.round(0.16 * SR);
    const excite = new Float32Array(n);
    for (let i = 0; i < Math.round(0.0025 * SR); i++)
      excite[i] = (random() * 2 - 1) * Math.exp(-i / (0.0005 * SR));
    const out = new Float32Array(n);
    const modes = [
      [780, 9, 0.55],
      [1850, 22, 1],
      [2930, 26, 0.7],
      [4400, 24, 0.45],
      [6100, 18, 0.25],
    ];
    for (const [f, q, g] of modes)
      mix(out, filtered(excite, chain(biquad("bandpass", f * scale, q))), g);
    mix(out, filtered(excite, chain(biquad("highpass", 3000, 0.7))), 0.25);
    return scaleTo(out, loud);
  };
  for (let k = 0; k < 14; k++) {
    const tick = k % 2 === 0;
    const jitter = random.range(-0.002, 0.002);
    place(
      cycle,
      0.25 + k + jitter,
      strike(tick ? 1 : 0.87, random.range(0.9, 1.05) * (tick ? 1 : 0.85)),
    );
  }
  const roomy = cyclic(cycle, room(0.45, 0.6));
  mix(cycle, roomy, 0.35);
  // A quiet room behind it, so the pauses between beats are not digital silence.
  const air = cyclic(
    noise(cycle.length, random),
    chain(biquad("lowpass", 2500, 0.7), biquad("highpass", 80, 0.7)),
  );
  scaleTo(cycle, 0.28 / peak(cycle));
  mix(cycle, air, Math.pow(10, -58 / 20) / rms(air));
  return cycle;
}

// ---------------------------------------------------------------- rain

/** Rain on leaves and a roof: a broad wash, a low body, and thousands of single drops. */
function rain(seconds, seed, { heavy = 1 } = {}) {
  const random = rng(seed);
  const n = Math.round(seconds * SR);
  const wash = cyclic(
    noise(n, random),
    chain(
      biquad("highpass", 450, 0.7),
      biquad("lowpass", 8500, 0.6),
      biquad("peak", 2600, 0.8, 3),
    ),
  );
  const body = cyclic(
    noise(n, random),
    chain(biquad("lowpass", 900, 0.6), biquad("highpass", 60, 0.7)),
  );
  const cycle = new Float32Array(n);
  const gust = swell(n, random, [
    [2, 0.1],
    [5, 0.07],
    [11, 0.04],
  ]);
  for (let i = 0; i < n; i++)
    cycle[i] = (wash[i] * 0.55 + body[i] * 0.45 * heavy) * gust[i];
  const level = rms(cycle);
  // The patter: short clicks of many drops on leaves and stone.
  const drops = new Float32Array(n);
  const patter = Math.round(seconds * 70 * heavy);
  for (let d = 0; d < patter; d++) {
    const len = Math.round(random.range(0.004, 0.012) * SR);
    const excite = new Float32Array(len);
    const tau = random.range(0.0004, 0.0015) * SR;
    for (let i = 0; i < len; i++)
      excite[i] = (random() * 2 - 1) * Math.exp(-i / tau);
    const click = filtered(
      excite,
      chain(biquad("bandpass", random.range(1200, 7000), random.range(1.5, 4))),
    );
    place(drops, random() * seconds, click, Math.pow(random(), 2.2));
  }
  // Drops falling into water: a short bubble whose pitch rises as it rings out.
  const bubbles = Math.round(seconds * 9 * heavy);
  for (let d = 0; d < bubbles; d++) {
    const f0 = random.range(1400, 3800);
    const len = random.range(0.012, 0.03);
    const rise = random.range(1.15, 1.5);
    const bubble = tone(
      len,
      (t) => f0 * (1 + (rise - 1) * (t / len)),
      hit(0.0006, len / 4),
    );
    place(drops, random() * seconds, bubble, 0.35 * Math.pow(random(), 1.6));
  }
  // Now and then a heavier drip from a gutter close by.
  for (let d = 0; d < Math.round(seconds * 0.6); d++) {
    const f0 = random.range(700, 1300);
    const drip = tone(0.06, (t) => f0 * (1 + 0.6 * t), hit(0.001, 0.012));
    place(drops, random() * seconds, drip, random.range(0.15, 0.35));
  }
  const dropsLevel = rms(drops);
  mix(cycle, drops, (level / dropsLevel) * 0.55);
  return cycle;
}

function steadyRain() {
  const cycle = rain(40, 23);
  return scaleTo(cycle, Math.pow(10, -24 / 20) / rms(cycle));
}

/** Distant thunder: low rumbling noise in a few rolling bursts, no crack (it is far away). */
function thunder(random, seconds) {
  const n = Math.round(seconds * SR);
  let brown = 0;
  const source = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    brown = brown * 0.995 + (random() * 2 - 1) * 0.1;
    source[i] = brown;
  }
  const low = filtered(
    source,
    chain(
      biquad("lowpass", 160, 0.7),
      biquad("lowpass", 220, 0.6),
      biquad("highpass", 25, 0.7),
    ),
  );
  const roll = filtered(
    noise(n, random),
    chain(biquad("bandpass", 380, 0.9), biquad("lowpass", 700, 0.7)),
  );
  const grumble = filtered(
    noise(n, random),
    chain(biquad("lowpass", 5, 0.7), biquad("lowpass", 7, 0.7)),
  );
  const grumbleLevel = peak(grumble) || 1;
  const bursts = Array.from({ length: 3 + Math.floor(random() * 3) }, () => ({
    at: random.range(0, seconds * 0.35),
    attack: random.range(0.25, 0.9),
    tau: random.range(0.8, 2.4),
    gain: random.range(0.4, 1),
  }));
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const t = i / SR;
    let env = 0;
    for (const b of bursts)
      if (t >= b.at) env += b.gain * hit(b.attack, b.tau)(t - b.at);
    const fadeOut = Math.min(1, (seconds - t) / 1.5);
    const rumble = 0.75 + 0.25 * (grumble[i] / grumbleLevel);
    out[i] = (low[i] + roll[i] * 0.08) * env * rumble * fadeOut;
  }
  return out;
}

function storm() {
  const seconds = 72;
  const random = rng(37);
  const cycle = rain(seconds, 41, { heavy: 1.3 });
  scaleTo(cycle, Math.pow(10, -26 / 20) / rms(cycle));
  const rainLevel = rms(cycle);
  for (const [at, length, loud] of [
    [7, 11, 3.2],
    [29.5, 9, 2.2],
    [51, 13, 3.8],
    [68.5, 8, 1.6],
  ]) {
    const boom = thunder(random, length);
    place(cycle, at, boom, (loud * rainLevel) / peak(boom));
  }
  scaleTo(cycle, Math.min(1, 0.89 / peak(cycle)));
  return cycle;
}

// ---------------------------------------------------------------- birds at dawn

function dawn() {
  const seconds = 48;
  const random = rng(53);
  const n = Math.round(seconds * SR);
  const cycle = new Float32Array(n);
  const harmonics = [1, 0.12, 0.03];

  // A robin-like warble: quick phrases of varied, sliding whistles.
  const warble = (pitchBase) => {
    const notes = 6 + Math.floor(random() * 7);
    const parts = [];
    let time = 0;
    for (let k = 0; k < notes; k++) {
      const len = random.range(0.05, 0.16);
      const f0 = pitchBase * random.range(0.75, 1.5);
      const f1 = f0 * random.range(0.7, 1.4);
      const trill = random() < 0.3 ? random.range(25, 55) : 0;
      const depth = trill ? random.range(150, 450) : 0;
      const ev = tone(
        len,
        (t) => f0 + (f1 - f0) * (t / len) + depth * Math.sin(TAU * trill * t),
        note(len, 0.2),
        harmonics,
      );
      parts.push([time, ev, random.range(0.5, 1)]);
      time += len + random.range(0.02, 0.09);
    }
    const out = zeros(time + 0.05);
    for (const [at, ev, g] of parts) place(out, at, ev, g);
    return out;
  };
  // A tit-like "tee-tuu" call repeated a few times.
  const teacher = () => {
    const reps = 3 + Math.floor(random() * 4);
    const hi = random.range(5200, 6200);
    const lo = hi * random.range(0.72, 0.82);
    const out = zeros(reps * 0.36 + 0.1);
    for (let k = 0; k < reps; k++) {
      place(
        out,
        k * 0.36,
        tone(0.11, (t) => hi * (1 - 0.05 * t * 9), note(0.11), harmonics),
      );
      place(
        out,
        k * 0.36 + 0.15,
        tone(0.13, (t) => lo * (1 + 0.03 * t * 8), note(0.13), harmonics),
        0.85,
      );
    }
    return out;
  };
  // Thin high "tsip" notes in a small cluster.
  const tsip = () => {
    const count = 2 + Math.floor(random() * 4);
    const out = zeros(count * 0.18 + 0.05);
    for (let k = 0; k < count; k++) {
      const f0 = random.range(6500, 8200);
      place(
        out,
        k * random.range(0.12, 0.18),
        tone(0.03, (t) => f0 * (1 - 6 * t), note(0.03, 0.3), [1, 0.05]),
        random.range(0.5, 1),
      );
    }
    return out;
  };
  // A wood pigeon far off across the valley: soft low coos.
  const coo = () => {
    const pattern = [0.42, 0.6, 0.3, 0.3, 0.5];
    const out = zeros(3.4);
    let at = 0;
    for (const len of pattern) {
      const f0 = random.range(420, 470);
      place(
        out,
        at,
        tone(
          len,
          (t) => f0 * (1 + 0.08 * Math.sin((Math.PI * t) / len)),
          note(len, 0.35),
          [1, 0.3, 0.08],
        ),
      );
      at += len + 0.12;
    }
    return out;
  };

  const birds = new Float32Array(n);
  const distant = new Float32Array(n);
  // Each singer keeps its own distance and rhythm through the cycle.
  const singers = [
    { make: () => warble(3100), every: [3.5, 6.5], gain: 1, far: false },
    { make: () => warble(2500), every: [5, 9], gain: 0.45, far: true },
    { make: teacher, every: [6, 11], gain: 0.6, far: false },
    { make: teacher, every: [8, 14], gain: 0.3, far: true },
    { make: tsip, every: [2.5, 5], gain: 0.35, far: false },
    { make: coo, every: [11, 16], gain: 0.5, far: true },
  ];
  for (const singer of singers) {
    let at = random.range(0, singer.every[0]);
    while (at < seconds) {
      place(
        singer.far ? distant : birds,
        at,
        singer.make(),
        singer.gain * random.range(0.75, 1),
      );
      at += random.range(singer.every[0], singer.every[1]);
    }
  }
  const farAway = cyclic(distant, chain(biquad("lowpass", 3800, 0.7)));
  mix(birds, farAway, 0.6);
  // The hills answer: a long soft echo under the songs.
  const echo = cyclic(birds, room(1.6, 1.4));
  mix(cycle, birds);
  mix(cycle, echo, 0.5);
  const birdLevel = peak(cycle);
  scaleTo(cycle, 0.3 / birdLevel);
  // The morning air: a faint low wind that swells and settles.
  const wind = cyclic(
    noise(n, random),
    chain(biquad("lowpass", 500, 0.7), biquad("highpass", 40, 0.7)),
  );
  const breath = swell(n, random, [
    [1, 0.35],
    [3, 0.2],
  ]);
  for (let i = 0; i < n; i++) wind[i] *= breath[i];
  mix(cycle, wind, Math.pow(10, -48 / 20) / rms(wind));
  // Quiet on purpose: the player lifts it by its volume of 3.16 to sit with the rain.
  return scaleTo(cycle, Math.pow(10, -40 / 20) / rms(cycle));
}

// ---------------------------------------------------------------- files

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    data.writeInt16LE(Math.round(v * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(SR, 24);
  header.writeUInt32LE(SR * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

function readWav(buffer) {
  let offset = 12;
  while (buffer.toString("ascii", offset, offset + 4) !== "data")
    offset += 8 + buffer.readUInt32LE(offset + 4);
  const length = buffer.readUInt32LE(offset + 4) / 2;
  const out = new Float32Array(length);
  for (let i = 0; i < length; i++)
    out[i] = buffer.readInt16LE(offset + 8 + i * 2) / 32768;
  return out;
}

/** The file's samples: PAD seconds of the cycle's end, the cycle, PAD seconds of its start. */
function withPads(cycle, pad) {
  const p = Math.round(pad * SR);
  const out = new Float32Array(cycle.length + 2 * p);
  out.set(cycle.subarray(cycle.length - p), 0);
  out.set(cycle, p);
  out.set(cycle.subarray(0, p), p + cycle.length);
  return out;
}

const SOUNDS = [
  { id: "reloj", build: clock, pad: 0.5, kbps: 80 },
  { id: "lluvia", build: steadyRain, pad: 1, kbps: 96 },
  { id: "tormenta", build: storm, pad: 1, kbps: 80 },
  { id: "manana", build: dawn, pad: 1, kbps: 96 },
];

const args = process.argv.slice(2);
const check = args.includes("--check");
const outDir = resolve(
  args.find((a) => !a.startsWith("--")) ?? "ui/src/sound/recordings",
);
mkdirSync(outDir, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), "ambient-"));
try {
  for (const sound of SOUNDS) {
    const cycle = sound.build();
    const samples = withPads(cycle, sound.pad);
    const wavPath = join(scratch, `${sound.id}.wav`);
    const mp3Path = join(outDir, `${sound.id}.mp3`);
    writeFileSync(wavPath, wav(samples));
    if (args.includes("--wav"))
      writeFileSync(join(outDir, `${sound.id}.wav`), wav(samples));
    execFileSync("lame", [
      "--quiet",
      "-m",
      "m",
      "-b",
      String(sound.kbps),
      "-q",
      "2",
      wavPath,
      mp3Path,
    ]);
    const seconds = cycle.length / SR;
    console.log(
      `${sound.id}: loop ${sound.pad} → ${sound.pad + seconds} s, ${(samples.length / SR).toFixed(2)} s file,` +
        ` ${(statSync(mp3Path).size / 1024).toFixed(0)} KiB, rms ${db(rms(cycle))} dBFS, peak ${db(peak(cycle))} dBFS`,
    );
    if (check) {
      const decodedPath = join(scratch, `${sound.id}.decoded.wav`);
      execFileSync("lame", ["--quiet", "--decode", mp3Path, decodedPath]);
      const decoded = readWav(readFileSync(decodedPath));
      const a = Math.round(sound.pad * SR);
      const b = a + cycle.length;
      const values = (from, to) =>
        Array.from(decoded.subarray(from, to), (v) => v.toFixed(4)).join(" ");
      // A click is a jump: compare the step across the seam (last sample before the loop
      // end, then the loop start) with the steps between neighbouring samples elsewhere.
      const steps = [];
      for (let i = a + 1; i < b; i++)
        steps.push(Math.abs(decoded[i] - decoded[i - 1]));
      steps.sort((x, y) => x - y);
      const seam = Math.abs(decoded[a] - decoded[b - 1]);
      const share = steps.findIndex((v) => v >= seam) / steps.length;
      console.log(
        `  the seam as played: ${values(b - 4, b)} | ${values(a, a + 4)}`,
      );
      console.log(
        `  step across the seam ${seam.toFixed(4)}; median step ${steps[steps.length >> 1].toFixed(4)},` +
          ` 99th percentile ${steps[Math.floor(steps.length * 0.99)].toFixed(4)}; the seam's step is larger than` +
          ` ${(share * 100).toFixed(0)} % of the steps inside the loop`,
      );
    }
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
