import { useSyncExternalStore } from 'react';
import type { AmbientChoice } from './ambient';
import { ambient, soundSettings, subscribeSoundSettings, writeSoundSettings, type SoundSettings } from './sound';

/** The sound settings as screens read them, and the ambient choice of the focus page. */
export function useSoundSettings(): { settings: SoundSettings; choose: (id: AmbientChoice) => void } {
  const settings = useSyncExternalStore(subscribeSoundSettings, soundSettings);
  const choose = (id: AmbientChoice) => {
    writeSoundSettings({ ...soundSettings(), ambience: id });
    if (id !== 'none' && soundSettings().enabled) ambient.previewSound(id);
  };
  return { settings, choose };
}

/** The ambient sound playing now (null when silent). */
export function useAmbientPlaying(): string | null {
  return useSyncExternalStore(
    (fn) => ambient.subscribe(fn),
    () => ambient.current,
  );
}
