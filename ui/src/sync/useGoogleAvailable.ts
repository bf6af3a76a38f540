// Whether this build and run can sign in with Google: without a client id there is no
// "Continuar con Google" at all. Asked once per run of the interface; until the answer comes,
// and when the question fails, the button stays hidden.

import { useEffect, useState } from 'react';
import { googleSignInAvailable } from '../work/session/api';

let known: boolean | null = null;
let asking: Promise<boolean> | null = null;

export function useGoogleAvailable(): boolean {
  const [available, setAvailable] = useState(known ?? false);
  useEffect(() => {
    if (known !== null) return;
    let live = true;
    asking ??= googleSignInAvailable().then(
      (answer) => (known = answer),
      () => false,
    );
    void asking.then((answer) => live && setAvailable(answer));
    return () => {
      live = false;
    };
  }, []);
  return available;
}
