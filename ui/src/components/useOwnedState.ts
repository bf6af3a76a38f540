// State that belongs to one record shown by a reusable element. A long list reuses its row
// elements for whichever activities are in view, so a row's open menu or picker must not
// outlive the activity it was opened for: once the row shows another one, the state reads
// as its initial value again, and an answer from the old pop-up can never reach the new one.

import { useCallback, useState } from 'react';

export function useOwnedState<T>(owner: string, initial: T): [T, (next: T) => void] {
  const [state, setState] = useState<{ owner: string; value: T }>({ owner, value: initial });
  const value = state.owner === owner ? state.value : initial;
  const set = useCallback((next: T) => setState({ owner, value: next }), [owner]);
  return [value, set];
}
