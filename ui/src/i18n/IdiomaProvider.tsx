// The language holder. It starts with the language read before the first frame, then takes
// the account's language from the profile row (again after every sync, so a change made on
// another computer arrives). A change rebuilds the whole subtree, so every text is drawn
// again in the new language.

import { createContext, Fragment, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { escribir } from '../lib/storage';
import { afterSync } from '../lib/notifiers';
import { getLanguage, setLanguage } from '../work/profile/api';
import { fijarIdioma, idiomaActual, IDIOMA_KEY, type Idioma } from './translate';

interface Value {
  idioma: Idioma;
  cambiarIdioma: (code: Idioma) => void;
}

const IdiomaContext = createContext<Value>({ idioma: 'es', cambiarIdioma: () => undefined });

export function useIdioma(): Value {
  return useContext(IdiomaContext);
}

export function IdiomaProvider({ children }: { children: ReactNode }) {
  const [idioma, setIdioma] = useState<Idioma>(idiomaActual());

  const aplicar = useCallback((code: Idioma) => {
    fijarIdioma(code);
    escribir(IDIOMA_KEY, code);
    setIdioma(code);
  }, []);

  useEffect(() => {
    let live = true;
    const read = () => {
      getLanguage().then(
        (code) => live && aplicar(code),
        (error: unknown) => console.error('Error leyendo el idioma', error),
      );
    };
    read();
    const off = afterSync.subscribe(read);
    return () => {
      live = false;
      off();
    };
  }, [aplicar]);

  const cambiarIdioma = useCallback(
    (code: Idioma) => {
      aplicar(code);
      setLanguage(code).catch((error: unknown) => console.error('Error guardando el idioma', error));
    },
    [aplicar],
  );

  const value = useMemo(() => ({ idioma, cambiarIdioma }), [idioma, cambiarIdioma]);
  return (
    <IdiomaContext.Provider value={value}>
      <Fragment key={idioma}>{children}</Fragment>
    </IdiomaContext.Provider>
  );
}
