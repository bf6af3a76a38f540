// An activity's attached files as the detail lists them, and what each row offers. The row's
// state follows from where its bytes are: only here, uploading, or in the cloud.

import { formatearTamano } from '../../i18n/format';
import { t } from '../../i18n/translate';
import type { Attachment } from '../../work/activities/api';

export type { Attachment };

export type AttachmentState = 'subiendo' | 'nube' | 'local' | 'fuera';

export function attachmentState(a: Pick<Attachment, 'storage' | 'objectKey' | 'localPath'>): AttachmentState {
  if (a.storage === 'cloud') return a.objectKey ? 'nube' : 'subiendo';
  return a.localPath ? 'local' : 'fuera';
}

/** The line under the name that says where the file is. */
export function locationLine(a: Attachment): string {
  switch (attachmentState(a)) {
    case 'subiendo':
      return t('Subiendo…');
    case 'nube':
      return a.sizeBytes > 0 ? t('Sincronizado · {peso}', { peso: formatearTamano(a.sizeBytes) }) : t('Sincronizado');
    case 'local':
      return t('Solo en este equipo');
    case 'fuera':
      return t('No está en este equipo');
  }
}

/** The name opens the file when a copy is here, or when the cloud holds the whole file. */
export function canOpen(a: Attachment): boolean {
  return a.localPath !== null || attachmentState(a) === 'nube';
}

/** The row's cloud actions: sending it (or again, when an upload was interrupted), and stopping. */
export function cloudActions(a: Attachment): { upload: 'subir' | 'reintentar' | null; stop: boolean } {
  const state = attachmentState(a);
  const upload = a.localPath ? (state === 'local' ? 'subir' : state === 'subiendo' ? 'reintentar' : null) : null;
  return { upload, stop: a.storage === 'cloud' };
}

/** Pictures get their own glyph. */
export function isImage(a: Pick<Attachment, 'mimeType'>): boolean {
  return a.mimeType.startsWith('image/');
}
