import { describe, expect, it } from 'vitest';
import { fittedSize, photoProblem } from './photo';

describe('a chosen profile photo', () => {
  it.each([
    { name: 'an image of exactly 2 MB', type: 'image/png', size: 2_097_152, problem: null },
    { name: 'an image one byte over 2 MB', type: 'image/jpeg', size: 2_097_153, problem: 'La imagen supera los 2 MB.' },
    { name: 'an empty image file', type: 'image/webp', size: 0, problem: null },
    { name: 'a text file', type: 'text/plain', size: 10, problem: 'El archivo debe ser una imagen.' },
    { name: 'a file of no known type', type: '', size: 10, problem: 'El archivo debe ser una imagen.' },
    {
      name: 'a large file that is not an image',
      type: 'application/pdf',
      size: 5_000_000,
      problem: 'El archivo debe ser una imagen.',
    },
  ])('$name', ({ type, size, problem }) => {
    expect(photoProblem({ type, size })).toBe(problem);
  });

  it.each([
    { name: 'a small picture keeps its size', from: [120, 80], to: [120, 80] },
    { name: 'a wide picture gets 256 px across', from: [1024, 640], to: [256, 160] },
    { name: 'a tall picture gets 256 px high', from: [300, 3000], to: [26, 256] },
    { name: 'a thread of a picture keeps at least a pixel', from: [5000, 2], to: [256, 1] },
  ])('is drawn down so its long side fits: $name', ({ from, to }) => {
    const { width, height } = fittedSize(from[0], from[1]);
    expect([width, height]).toEqual(to);
  });
});
