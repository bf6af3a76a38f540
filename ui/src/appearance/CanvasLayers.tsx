// The main area's back layers: the moving mesh for gradient backgrounds and the pattern over
// it. Both sit behind the content, take no pointer events and are hidden from assistive tools.
// The main area's own background (the plain canvas value) shows whenever the mesh cannot be
// drawn, and until its first frame.

import { useEffect, useRef, type CSSProperties } from 'react';
import { useAppearance } from './AppearanceProvider';
import { backgroundOf, isGradient } from './catalogue';
import { meshColours, meshControls, meshVertices, rasterizeMesh } from './mesh';
import { MeshRenderer } from './meshRenderer';
import { patternStyle } from './patterns';

const LAYER: CSSProperties = { position: 'absolute', top: 0, right: 0, bottom: 0, left: 0, pointerEvents: 'none' };

/** Frames are drawn at most 30 times a second; the millisecond spares frames due on time. */
const FRAME_INTERVAL_MS = 1000 / 30 - 1;
/** The animation's clock: wall-clock seconds, kept small enough for smooth trigonometry. */
const meshTime = () => (Date.now() / 1000) % 100_000;

export function CanvasLayers() {
  const { ajustes, modo, meshAtRest } = useAppearance();
  const look = backgroundOf(ajustes.background.id)[modo];
  const fill = look.fill;
  const pattern = patternStyle(ajustes.patternId, look.text, isGradient(fill));
  return (
    <div className="canvas-layers" aria-hidden="true" style={LAYER}>
      {isGradient(fill) && <MeshLayer first={fill.first} second={fill.second} atRest={meshAtRest} />}
      {pattern && <div className="canvas-pattern" style={{ ...LAYER, ...pattern }} />}
    </div>
  );
}

/**
 * The WebGL mesh. Each run of the effect makes its own canvas element, because a canvas whose
 * context was released cannot give another; the element goes when the effect is cleaned up.
 */
function MeshLayer({ first, second, atRest }: { first: string; second: string; atRest: boolean }) {
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const container = host.current;
    if (!container) return;
    const canvas = document.createElement('canvas');
    Object.assign(canvas.style, { display: 'block', width: '100%', height: '100%' });
    const renderer = MeshRenderer.create(canvas);
    if (!renderer) return;
    container.appendChild(canvas);

    const colours = meshColours(first, second);
    const draw = () => renderer.draw(meshControls(colours, atRest ? 0 : meshTime()));
    let frame = 0;
    let last = -Infinity;
    let stopped = false;

    const fit = () => {
      const ratio = Math.min(window.devicePixelRatio || 1, 2);
      renderer.resize(
        Math.max(1, Math.round(container.clientWidth * ratio)),
        Math.max(1, Math.round(container.clientHeight * ratio)),
      );
      draw();
    };
    const observer = new ResizeObserver(() => {
      if (!stopped) fit();
    });
    observer.observe(container);
    fit();

    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (now - last < FRAME_INTERVAL_MS) return;
      last = now;
      draw();
    };
    if (!atRest) frame = requestAnimationFrame(tick);

    // A context lost to the system ends the mesh; the plain gradient behind it remains.
    const onLost = () => {
      stopped = true;
      cancelAnimationFrame(frame);
      canvas.remove();
    };
    canvas.addEventListener('webglcontextlost', onLost);

    return () => {
      stopped = true;
      cancelAnimationFrame(frame);
      observer.disconnect();
      canvas.removeEventListener('webglcontextlost', onLost);
      renderer.dispose();
      canvas.remove();
    };
  }, [first, second, atRest]);

  return <div ref={host} className="canvas-mesh" style={LAYER} />;
}

export const STILL_SIZE = 96;
const stills = new Map<string, string>();

/**
 * A 96 × 96 PNG data URL of the mesh of a gradient at rest (t = 0), for swatches and previews
 * that show it over the plain linear gradient. Drawn in software, so no graphics context is
 * spent on it; cached per pair of colours. Empty where there is no document to draw with.
 */
export function meshStill(first: string, second: string): string {
  const key = `${first.toLowerCase()}|${second.toLowerCase()}`;
  const cached = stills.get(key);
  if (cached !== undefined) return cached;
  let url = '';
  try {
    const canvas = document.createElement('canvas');
    canvas.width = STILL_SIZE;
    canvas.height = STILL_SIZE;
    const context = canvas.getContext('2d');
    if (context) {
      const pixels = rasterizeMesh(meshVertices(meshControls(meshColours(first, second), 0)), STILL_SIZE, STILL_SIZE);
      context.putImageData(new ImageData(pixels, STILL_SIZE, STILL_SIZE), 0, 0);
      url = canvas.toDataURL('image/png');
    }
  } catch {
    url = '';
  }
  stills.set(key, url);
  return url;
}
