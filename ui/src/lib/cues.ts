// The short sounds that mark what the user just did: `chime` when an activity is added,
// renamed or completed; `success` and `ready` when a pomodoro focus phase or break ends. The views ask for a cue here; the sound engine, when it starts,
// registers the player that decides (by the user's sound settings) whether and how it
// plays. Until a player is registered, asking for a cue does nothing.

export type Cue = 'chime' | 'success' | 'ready';

let player: ((cue: Cue) => void) | null = null;

/** Sets (or, with null, removes) the one player of cues. */
export function setCuePlayer(next: ((cue: Cue) => void) | null): void {
  player = next;
}

/**
 * Plays a cue just after the next frame, so the change it marks is drawn first (a session's
 * first sound opens the audio output, which can hold the page for a few hundred
 * milliseconds). A failing player is logged and never fails the action that asked.
 */
export function playCue(cue: Cue): void {
  const play = () => {
    try {
      player?.(cue);
    } catch (error) {
      console.error('No se pudo reproducir el sonido', error);
    }
  };
  // A hidden page draws no frames: its cues (a pomodoro phase ending) play at once.
  if (typeof document !== 'undefined' && document.visibilityState === 'visible') {
    requestAnimationFrame(() => setTimeout(play, 0));
  } else {
    play();
  }
}
