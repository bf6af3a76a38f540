// The space screen's view preferences, kept in the web view's storage. Every read tolerates
// a missing or malformed value and gives the default.

import { escribir, leer, PREFERENCIAS } from '../lib/storage';
import { FILTROS_VACIOS, type Filtros, type Orden, type Seleccion, type Vista } from './viewModel';

const KEYS = {
  vista: 'mirel-tasks-view',
  orden: 'mirel-orden-actividades',
  detalles: 'mirel-tarjetas-detalles',
  filtrosAbiertos: 'mirel-filtros-abiertos',
  filtros: PREFERENCIAS.filtros,
  colapsados: 'mirel-blocks-collapsed',
  completadasAbierta: 'mirel-completadas-abierta',
} as const;

const VISTAS: readonly Vista[] = ['list', 'table', 'kanban'];
const ORDENES: readonly Orden[] = ['recientes', 'antiguas', 'prioridad', 'fecha', 'nombre'];

function json(key: string): unknown {
  try {
    const raw = leer(key);
    return raw === null ? null : (JSON.parse(raw) as unknown);
  } catch {
    return null;
  }
}

export const leerVista = (): Vista => VISTAS.find((v) => v === leer(KEYS.vista)) ?? 'list';
export const guardarVista = (v: Vista) => escribir(KEYS.vista, v);

export const leerOrden = (): Orden => ORDENES.find((o) => o === leer(KEYS.orden)) ?? 'recientes';
export const guardarOrden = (o: Orden) => escribir(KEYS.orden, o);

export const leerDetalles = (): boolean => leer(KEYS.detalles) !== '0';
export const guardarDetalles = (on: boolean) => escribir(KEYS.detalles, on ? '1' : '0');

export const leerFiltrosAbiertos = (): boolean => leer(KEYS.filtrosAbiertos) === '1';
export const guardarFiltrosAbiertos = (on: boolean) => escribir(KEYS.filtrosAbiertos, on ? '1' : '0');

export const leerCompletadasAbierta = (): boolean => leer(KEYS.completadasAbierta) === '1';
export const guardarCompletadasAbierta = (on: boolean) => escribir(KEYS.completadasAbierta, on ? '1' : '0');

const ids = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

function seleccion(value: unknown): Seleccion {
  const o = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  return { include: ids(o.include), exclude: ids(o.exclude) };
}

function todos(): Record<string, unknown> {
  const all = json(KEYS.filtros);
  return typeof all === 'object' && all !== null && !Array.isArray(all) ? (all as Record<string, unknown>) : {};
}

/** The filters of one space; unknown shapes read as empty. */
export function leerFiltros(spaceKey: string): Filtros {
  const mine = todos()[spaceKey];
  if (typeof mine !== 'object' || mine === null) return FILTROS_VACIOS;
  const o = mine as Record<string, unknown>;
  return { status: seleccion(o.status), tags: seleccion(o.tags), blocks: seleccion(o.blocks) };
}

export function guardarFiltros(spaceKey: string, filtros: Filtros): void {
  escribir(KEYS.filtros, JSON.stringify({ ...todos(), [spaceKey]: filtros }));
}

export const leerColapsados = (): Set<string> => new Set(ids(json(KEYS.colapsados)));
export const guardarColapsados = (keys: Set<string>) => escribir(KEYS.colapsados, JSON.stringify([...keys]));
