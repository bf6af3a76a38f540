// The profile photo: the checks a chosen file must pass, and what is stored. The photo lives
// as a data address in the synchronised profile row, so a large picture is drawn down to at
// most PHOTO_SIDE pixels on its long side and stored as WebP (which keeps transparency): a
// photo of 2 MB becomes a text of a few tens of kilobytes instead of one of 2.7 MB. A small
// picture that is already light enough is kept byte for byte.

/** The largest file accepted: 2 × 1024 × 1024 bytes; exactly this size passes. */
export const MAX_PHOTO_BYTES = 2 * 1024 * 1024;
/** The long side, in pixels, of a stored photo that had to be drawn down. */
export const PHOTO_SIDE = 256;
/** A picture at most PHOTO_SIDE on both sides and at most this heavy is stored as chosen. */
const KEEP_AS_IS_BYTES = 64 * 1024;

export type PhotoProblem =
  'El archivo debe ser una imagen.' | 'La imagen supera los 2 MB.' | 'No se pudo leer la imagen.';

/** Why a file cannot be the photo, judged on its type and size alone; null when it may be. */
export function photoProblem(file: { type: string; size: number }): PhotoProblem | null {
  if (!file.type.startsWith('image/')) return 'El archivo debe ser una imagen.';
  if (file.size > MAX_PHOTO_BYTES) return 'La imagen supera los 2 MB.';
  return null;
}

/** The size a picture is drawn at: the same when it fits, else its long side at PHOTO_SIDE. */
export function fittedSize(width: number, height: number): { width: number; height: number } {
  const long = Math.max(width, height);
  if (long <= PHOTO_SIDE) return { width, height };
  const scale = PHOTO_SIDE / long;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('vacío')));
    reader.onerror = () => reject(reader.error ?? new Error('lectura'));
    reader.readAsDataURL(file);
  });
}

function decode(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('No es una imagen que se pueda mostrar'));
    image.src = src;
  });
}

/**
 * The data address to store for an accepted file. Fails (with the reading problem) when the
 * file cannot be read or is not a picture the web view can draw.
 */
export async function photoAddress(file: File): Promise<string> {
  const original = await readAsDataUrl(file);
  const image = await decode(original);
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!width || !height) throw new Error('Imagen sin tamaño');
  if (Math.max(width, height) <= PHOTO_SIDE && file.size <= KEEP_AS_IS_BYTES) return original;
  const size = fittedSize(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Sin lienzo');
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, 0, 0, size.width, size.height);
  const drawn = canvas.toDataURL('image/webp', 0.9);
  // A web view without a WebP encoder answers PNG, still a picture every device can show.
  return drawn.startsWith('data:image/') ? drawn : canvas.toDataURL('image/png');
}
