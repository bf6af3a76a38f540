import { useEffect, useState } from 'react';
import { getVersion } from './app/api';
import { APP_VERSION } from './app/version';
import { listSpaces, type Space } from './work/spaces/api';

type State =
  { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'ready'; coreVersion: string; spaces: Space[] };

export default function App() {
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let live = true;
    Promise.all([getVersion(), listSpaces()]).then(
      ([coreVersion, spaces]) => live && setState({ kind: 'ready', coreVersion, spaces }),
      (err: unknown) => live && setState({ kind: 'failed', message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app">
      <h1>Pluro</h1>
      <p className="muted">
        Versión <span data-testid="version">{APP_VERSION}</span>
      </p>
      {state.kind === 'loading' && <p className="muted">Cargando…</p>}
      {state.kind === 'failed' && (
        <p className="error" role="alert">
          {state.message}
        </p>
      )}
      {state.kind === 'ready' && (
        <>
          {state.coreVersion !== APP_VERSION && (
            // Both halves are built from one VERSION file; a difference means a stale build.
            <p className="error" data-testid="version-mismatch">
              El núcleo es la versión {state.coreVersion} y esta interfaz la {APP_VERSION}: vuelve a compilar Pluro.
            </p>
          )}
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
