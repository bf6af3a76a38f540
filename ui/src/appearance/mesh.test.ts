import { describe, expect, test } from 'vitest';
import { parseHex } from './colour';
import {
  controlPoints,
  hermite3,
  MESH_QUADS,
  MESH_SIDE,
  meshColours,
  meshControls,
  meshVertices,
  rasterizeMesh,
  VERTEX_SIZE,
} from './mesh';

const FIRST = '#0A2170';
const SECOND = '#33093C';

describe('mesh interpolation', () => {
  test('passes through the three values and is smooth at the middle', () => {
    const [p0, p1, p2] = [[0], [3], [1]];
    expect(hermite3(p0, p1, p2, 0)).toEqual([0]);
    expect(hermite3(p0, p1, p2, 0.5)).toEqual([3]);
    expect(hermite3(p0, p1, p2, 1)).toEqual([1]);
    const e = 1e-6;
    const left = (hermite3(p0, p1, p2, 0.5)[0] - hermite3(p0, p1, p2, 0.5 - e)[0]) / e;
    const right = (hermite3(p0, p1, p2, 0.5 + e)[0] - hermite3(p0, p1, p2, 0.5)[0]) / e;
    expect(left).toBeCloseTo(right, 3);
    // Evenly spaced values are reproduced linearly.
    expect(hermite3([0], [1], [2], 0.3)[0]).toBeCloseTo(0.6, 12);
  });

  test.each([0, 17.3, 99_999.5])('reproduces every control point and colour at the grid nodes (t = %s)', (t) => {
    const controls = meshControls(meshColours(FIRST, SECOND), t);
    const vertices = meshVertices(controls);
    controls.forEach((control, i) => {
      const [row, col] = [Math.floor(i / 3), i % 3];
      const vertex = ((row * MESH_QUADS) / 2) * MESH_SIDE + (col * MESH_QUADS) / 2;
      const values = Array.from(vertices.subarray(vertex * VERTEX_SIZE, (vertex + 1) * VERTEX_SIZE));
      values.forEach((value, k) => expect(value, `point ${i}, value ${k}`).toBeCloseTo(control[k], 5));
    });
  });

  test('the nine colours follow the gradient, corners fixed to the layer corners', () => {
    const [f, s] = [parseHex(FIRST), parseHex(SECOND)];
    const colours = meshColours(FIRST, SECOND);
    expect(colours[2]).toEqual(s);
    expect(colours[3]).toEqual(f);
    expect(colours[0][0]).toBeCloseTo(f[0] + (1 - f[0]) * 0.16, 12);
    expect(colours[8][2]).toBeCloseTo(s[2] * 0.84, 12);
    expect(colours[7][1]).toBeCloseTo(f[1] + (s[1] - f[1]) * 0.62, 12);
    const points = controlPoints(42);
    expect([points[0], points[2], points[6], points[8]]).toEqual([
      [0, 0],
      [1, 0],
      [0, 1],
      [1, 1],
    ]);
    expect(points[4][0]).toBeCloseTo(0.5 + 0.14 * Math.sin(0.9 * 42 + 2), 12);
  });

  test('the still image has the corner colours in its corners and is fully covered', () => {
    const controls = meshControls(meshColours(FIRST, SECOND), 0);
    const size = 96;
    const pixels = rasterizeMesh(meshVertices(controls), size, size);
    const pixel = (x: number, y: number) => Array.from(pixels.subarray((y * size + x) * 4, (y * size + x) * 4 + 4));
    const corner = (i: number) => [...controls[i].slice(2).map((c) => c * 255), 255];
    for (const [x, y, i] of [
      [0, 0, 0],
      [size - 1, 0, 2],
      [0, size - 1, 6],
      [size - 1, size - 1, 8],
    ]) {
      pixel(x, y).forEach((value, ch) => expect(Math.abs(value - corner(i)[ch]), `corner ${i}`).toBeLessThanOrEqual(2));
    }
    for (let i = 3; i < pixels.length; i += 4) expect(pixels[i]).toBe(255);
  });
});
