// The space screen's own state: view preferences, filters of the shown space, selection,
// the open activity, and the activities leaving the list after being completed.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as prefs from './prefs';
import { FILTROS_VACIOS, type Dimension, type Filtros, type Orden, type Vista } from './viewModel';

/** How long a completed row stays in place, struck through, before it drops to "Completed". */
export const SALIDA_MS = 600;

export function useScreenState(dataKey: string | null) {
  const [vista, setVistaState] = useState<Vista>(prefs.leerVista);
  const [orden, setOrdenState] = useState<Orden>(prefs.leerOrden);
  const [detalles, setDetallesState] = useState(prefs.leerDetalles);
  const [filtrosAbiertos, setFiltrosAbiertosState] = useState(prefs.leerFiltrosAbiertos);
  const [colapsados, setColapsados] = useState(prefs.leerColapsados);
  const [filtrosPorEspacio, setFiltrosPorEspacio] = useState<Record<string, Filtros>>({});
  const [seleccionando, setSeleccionando] = useState(false);
  const [seleccion, setSeleccion] = useState<string[]>([]);
  const [abierta, setAbierta] = useState<string | null>(null);
  const [saliendo, setSaliendo] = useState<ReadonlySet<string>>(new Set());
  // The leaving ids as of the last call, ahead of the state, which a second call in the same
  // event would not see yet.
  const saliendoAhora = useRef(new Set<string>());
  const estadoPrevio = useRef(new Map<string, string | null>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The filters follow the data shown, so a space never shows another space's filters.
  const filtros = dataKey ? (filtrosPorEspacio[dataKey] ?? prefs.leerFiltros(dataKey)) : FILTROS_VACIOS;

  const setFiltros = useCallback(
    (next: Filtros) => {
      if (!dataKey) return;
      prefs.guardarFiltros(dataKey, next);
      setFiltrosPorEspacio((all) => ({ ...all, [dataKey]: next }));
    },
    [dataKey],
  );

  const quitarDeFiltros = useCallback(
    (d: Dimension, id: string) => {
      const s = filtros[d];
      if (!s.include.includes(id) && !s.exclude.includes(id)) return;
      setFiltros({
        ...filtros,
        [d]: { include: s.include.filter((x) => x !== id), exclude: s.exclude.filter((x) => x !== id) },
      });
    },
    [filtros, setFiltros],
  );

  const setVista = useCallback((v: Vista) => {
    prefs.guardarVista(v);
    setVistaState(v);
    if (v !== 'list') {
      setSeleccionando(false);
      setSeleccion([]);
    }
  }, []);

  const setOrden = useCallback((o: Orden) => {
    prefs.guardarOrden(o);
    setOrdenState(o);
  }, []);
  const setDetalles = useCallback((on: boolean) => {
    prefs.guardarDetalles(on);
    setDetallesState(on);
  }, []);
  const setFiltrosAbiertos = useCallback((on: boolean) => {
    prefs.guardarFiltrosAbiertos(on);
    setFiltrosAbiertosState(on);
  }, []);
  const alternarGrupo = useCallback((key: string) => {
    setColapsados((all) => {
      const next = new Set(all);
      if (!next.delete(key)) next.add(key);
      prefs.guardarColapsados(next);
      return next;
    });
  }, []);

  /**
   * An open activity was completed on this screen: it stays in place for a moment. Marking one
   * already leaving changes nothing (the done check marks its row at the click, and the
   * completion coming back from the core marks it again).
   */
  const marcarSaliendo = useCallback((id: string, statusBefore: string | null) => {
    if (saliendoAhora.current.has(id)) return;
    saliendoAhora.current.add(id);
    estadoPrevio.current.set(id, statusBefore);
    setSaliendo((s) => new Set(s).add(id));
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      saliendoAhora.current.clear();
      setSaliendo(new Set());
    }, SALIDA_MS);
  }, []);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  /** A row completed here and still in place was clicked again: it stays, as it is reopened. */
  const quitarSaliendo = useCallback((id: string) => {
    saliendoAhora.current.delete(id);
    setSaliendo((s) => {
      if (!s.has(id)) return s;
      const next = new Set(s);
      next.delete(id);
      return next;
    });
  }, []);

  /** The status an activity had when it was completed on this screen. */
  const estadoAntes = useCallback((id: string) => estadoPrevio.current.get(id), []);

  const alternarSeleccion = useCallback((id: string) => {
    setSeleccion((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
  }, []);

  return useMemo(
    () => ({
      vista,
      setVista,
      orden,
      setOrden,
      detalles,
      setDetalles,
      filtrosAbiertos,
      setFiltrosAbiertos,
      colapsados,
      alternarGrupo,
      filtros,
      setFiltros,
      quitarDeFiltros,
      seleccionando,
      setSeleccionando: (on: boolean) => {
        if (on && vista !== 'list') setVista('list');
        setSeleccionando(on);
        if (!on) setSeleccion([]);
      },
      seleccion,
      alternarSeleccion,
      limpiarSeleccion: () => setSeleccion([]),
      abierta,
      setAbierta,
      saliendo,
      marcarSaliendo,
      quitarSaliendo,
      estadoPrevio: estadoAntes,
    }),
    [
      vista,
      setVista,
      orden,
      setOrden,
      detalles,
      setDetalles,
      filtrosAbiertos,
      setFiltrosAbiertos,
      colapsados,
      alternarGrupo,
      filtros,
      setFiltros,
      quitarDeFiltros,
      seleccionando,
      seleccion,
      alternarSeleccion,
      abierta,
      saliendo,
      marcarSaliendo,
      quitarSaliendo,
      estadoAntes,
    ],
  );
}

export type ScreenState = ReturnType<typeof useScreenState>;
