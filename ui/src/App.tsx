import { useEffect, useState } from 'react';
import { getVersion } from './app/api';
import { listSpaces, type Space } from './work/spaces/api';

type State =
  | { kind: 'loading' }
  | { kind: 'failed'; message: string }
  | { kind: 'ready'; version: string; spaces: Space[] };

export default function App() {
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let live = true;
    Promise.all([getVersion(), listSpaces()]).then(
      ([version, spaces]) => live && setState({ kind: 'ready', version, spaces }),
      (err: unknown) =>
        live && setState({ kind: 'failed', message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app">
      <h1>Pluro</h1>
      {state.kind === 'loading' && <p className="muted">Cargando…</p>}
      {state.kind === 'failed' && (
        <p className="error" role="alert">
          {state.message}
        </p>
      )}
      {state.kind === 'ready' && (
        <>
          <p className="muted">
            Versión <span data-testid="version">{state.version}</span>
          </p>
          <h2>Espacios</h2>
          <ul className="spaces">
            {state.spaces.map((s) => (
              <li key={s.id} data-testid="space">
                {s.name}
              </li>
            ))}
          </ul>
        </>
      )}
    </main>
  );
}
