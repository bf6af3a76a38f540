import { describe, expect, it } from 'vitest';
import type { Attachment } from '../../work/activities/api';
import { canOpen, cloudActions, locationLine } from './attachments';

const row = (over: Partial<Attachment>): Attachment => ({
  id: 'a',
  ownerId: '',
  taskId: 't',
  fileName: 'a.pdf',
  mimeType: 'application/pdf',
  storage: 'local',
  sizeBytes: 0,
  objectKey: null,
  localPath: null,
  ...over,
  createdAt: 1,
});

describe('attachment rows', () => {
  it.each([
    { name: 'local with a copy', over: { localPath: '/f/a.pdf' }, line: 'Solo en este equipo', open: true },
    { name: 'local elsewhere', over: {}, line: 'No está en este equipo', open: false },
    { name: 'uploading from here', over: { storage: 'cloud', localPath: '/f/a.pdf' }, line: 'Subiendo…', open: true },
    { name: 'uploading elsewhere', over: { storage: 'cloud' }, line: 'Subiendo…', open: false },
    { name: 'in the cloud, no size', over: { storage: 'cloud', objectKey: 'k' }, line: 'Sincronizado', open: true },
    {
      name: 'in the cloud with a size',
      over: { storage: 'cloud', objectKey: 'k', sizeBytes: 1500 },
      line: `Sincronizado · ${(1.5).toLocaleString()} KB`,
      open: true,
    },
  ] as { name: string; over: Partial<Attachment>; line: string; open: boolean }[])('$name', ({ over, line, open }) => {
    expect(locationLine(row(over))).toBe(line);
    expect(canOpen(row(over))).toBe(open);
  });
});

describe('cloud actions of a row', () => {
  it.each([
    { name: 'only here', over: { localPath: '/f/a.pdf' }, upload: 'subir', stop: false },
    { name: 'elsewhere', over: {}, upload: null, stop: false },
    {
      name: 'an upload left half-way here',
      over: { storage: 'cloud', localPath: '/f/a.pdf' },
      upload: 'reintentar',
      stop: true,
    },
    { name: 'uploading elsewhere', over: { storage: 'cloud' }, upload: null, stop: true },
    {
      name: 'in the cloud, with a copy',
      over: { storage: 'cloud', objectKey: 'k', localPath: '/f/a.pdf' },
      upload: null,
      stop: true,
    },
    { name: 'in the cloud, no copy', over: { storage: 'cloud', objectKey: 'k' }, upload: null, stop: true },
  ] as { name: string; over: Partial<Attachment>; upload: string | null; stop: boolean }[])(
    '$name',
    ({ over, upload, stop }) => {
      expect(cloudActions(row(over))).toEqual({ upload, stop });
    },
  );
});
