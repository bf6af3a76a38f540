// The moving mesh gradient behind the content, as pure arithmetic: nine colours from a
// gradient's two, a 3 × 3 grid of control points that drift with time, and a 48 × 48 grid of
// quads whose vertices are placed and coloured by bicubic Hermite interpolation over the control
// points (Catmull-Rom tangents). The WebGL layer draws these vertices; the still image for
// swatches is rasterised from them in software.

import { parseHex, type Rgb } from './colour';

/** Quads along each side of the surface. */
export const MESH_QUADS = 48;
/** Vertices along each side. */
export const MESH_SIDE = MESH_QUADS + 1;
/** Values per vertex: x, y (0–1 from the top left), r, g, b (sRGB 0–1). */
export const VERTEX_SIZE = 5;

type Vec = readonly number[];

const mix = (a: Rgb, b: Rgb, amount: number): Rgb => [
  a[0] + (b[0] - a[0]) * amount,
  a[1] + (b[1] - a[1]) * amount,
  a[2] + (b[2] - a[2]) * amount,
];
const WHITE: Rgb = [1, 1, 1];
const BLACK: Rgb = [0, 0, 0];

/** The nine control colours, row by row from the top left. */
export function meshColours(first: string, second: string): Rgb[] {
  const f = parseHex(first);
  const s = parseHex(second);
  return [
    mix(f, WHITE, 0.16),
    mix(f, s, 0.4),
    s,
    f,
    mix(f, s, 0.5),
    mix(s, WHITE, 0.12),
    mix(f, BLACK, 0.18),
    mix(f, s, 0.62),
    mix(s, BLACK, 0.16),
  ];
}

/** The nine control points at time `t` in seconds, row by row; corners fixed, the others drifting. */
export function controlPoints(t: number): [number, number][] {
  const a = 0.14;
  return [
    [0, 0],
    [0.5 + a * Math.sin(0.7 * t), 0],
    [1, 0],
    [0, 0.5 + a * Math.cos(0.6 * t + 1)],
    [0.5 + a * Math.sin(0.9 * t + 2), 0.5 + a * Math.cos(0.8 * t + 0.5)],
    [1, 0.5 + a * Math.cos(0.7 * t + 3)],
    [0, 1],
    [0.5 + a * Math.sin(0.8 * t + 4), 1],
    [1, 1],
  ];
}

/**
 * Hermite interpolation through three values at 0, ½ and 1, with Catmull-Rom tangents (half
 * the difference of the neighbours; at the ends, the difference to the one neighbour).
 */
export function hermite3(p0: Vec, p1: Vec, p2: Vec, u: number): number[] {
  const segment = u < 0.5 ? 0 : 1;
  const s = u * 2 - segment;
  const s2 = s * s;
  const s3 = s2 * s;
  const h00 = 2 * s3 - 3 * s2 + 1;
  const h10 = s3 - 2 * s2 + s;
  const h01 = -2 * s3 + 3 * s2;
  const h11 = s3 - s2;
  return p0.map((_, i) => {
    const m0 = p1[i] - p0[i];
    const m1 = (p2[i] - p0[i]) / 2;
    const m2 = p2[i] - p1[i];
    return segment === 0
      ? h00 * p0[i] + h10 * m0 + h01 * p1[i] + h11 * m1
      : h00 * p1[i] + h10 * m1 + h01 * p2[i] + h11 * m2;
  });
}

/** Position and colour at (u, v): each row of control values across, then the three results down. */
export function meshAt(controls: readonly Vec[], u: number, v: number): number[] {
  const rows = [0, 3, 6].map((start) => hermite3(controls[start], controls[start + 1], controls[start + 2], u));
  return hermite3(rows[0], rows[1], rows[2], v);
}

/** The control values (x, y, r, g, b) of the nine points at time `t`. */
export function meshControls(colours: readonly Rgb[], t: number): number[][] {
  return controlPoints(t).map((point, i) => [...point, ...colours[i]]);
}

/** Every vertex of the surface, row by row, VERTEX_SIZE values each; `into` is reused when given. */
export function meshVertices(controls: readonly Vec[], into?: Float32Array): Float32Array {
  const out = into ?? new Float32Array(MESH_SIDE * MESH_SIDE * VERTEX_SIZE);
  let k = 0;
  for (let row = 0; row < MESH_SIDE; row++) {
    for (let col = 0; col < MESH_SIDE; col++) {
      for (const value of meshAt(controls, col / MESH_QUADS, row / MESH_QUADS)) out[k++] = value;
    }
  }
  return out;
}

/** Two triangles per quad, as indices into the vertex rows. */
export function meshIndices(): Uint16Array {
  const out = new Uint16Array(MESH_QUADS * MESH_QUADS * 6);
  let k = 0;
  for (let row = 0; row < MESH_QUADS; row++) {
    for (let col = 0; col < MESH_QUADS; col++) {
      const a = row * MESH_SIDE + col;
      const b = a + 1;
      const c = a + MESH_SIDE;
      const d = c + 1;
      out.set([a, b, c, b, d, c], k);
      k += 6;
    }
  }
  return out;
}

/** Pixel centres this close outside a triangle still count as inside, so shared edges leave no gaps. */
const EDGE = 1e-9;

/** The per-pixel dither hash of the drawing, 0–1 (the same formula the shader uses). */
export function ditherHash(x: number, y: number): number {
  const h = Math.sin(x * 12.9898 + y * 78.233) * 43758.5453;
  return h - Math.floor(h);
}

/**
 * The surface rasterised in software into RGBA bytes of a `width` × `height` image, dithered as
 * the shader does. Pixels are sampled at their centres; triangles share edges, so every pixel
 * of the unit square is covered once.
 */
export function rasterizeMesh(vertices: Float32Array, width: number, height: number): Uint8ClampedArray<ArrayBuffer> {
  const pixels = new Uint8ClampedArray(width * height * 4);
  const indices = meshIndices();
  const at = (i: number) => i * VERTEX_SIZE;
  for (let k = 0; k < indices.length; k += 3) {
    const [ia, ib, ic] = [at(indices[k]), at(indices[k + 1]), at(indices[k + 2])];
    const ax = vertices[ia] * width;
    const ay = vertices[ia + 1] * height;
    const bx = vertices[ib] * width;
    const by = vertices[ib + 1] * height;
    const cx = vertices[ic] * width;
    const cy = vertices[ic + 1] * height;
    const area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area === 0) continue;
    const minX = Math.max(0, Math.floor(Math.min(ax, bx, cx)));
    const maxX = Math.min(width - 1, Math.ceil(Math.max(ax, bx, cx)));
    const minY = Math.max(0, Math.floor(Math.min(ay, by, cy)));
    const maxY = Math.min(height - 1, Math.ceil(Math.max(ay, by, cy)));
    for (let y = minY; y <= maxY; y++) {
      for (let x = minX; x <= maxX; x++) {
        const px = x + 0.5;
        const py = y + 0.5;
        const wa = ((bx - px) * (cy - py) - (cx - px) * (by - py)) / area;
        const wb = ((cx - px) * (ay - py) - (ax - px) * (cy - py)) / area;
        const wc = 1 - wa - wb;
        if (wa < -EDGE || wb < -EDGE || wc < -EDGE) continue;
        const dither = (ditherHash(px, py) - 0.5) / 255;
        const o = (y * width + x) * 4;
        for (let ch = 0; ch < 3; ch++) {
          const value = wa * vertices[ia + 2 + ch] + wb * vertices[ib + 2 + ch] + wc * vertices[ic + 2 + ch];
          pixels[o + ch] = Math.round((value + dither) * 255);
        }
        pixels[o + 3] = 255;
      }
    }
  }
  return pixels;
}
