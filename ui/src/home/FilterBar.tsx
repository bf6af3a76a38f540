// The filter bar: one menu per dimension (status, tags, blocks) with include and exclude,
// counts and a search field for long lists, then a chip per chosen value.

import * as Popover from '@radix-ui/react-popover';
import { CaretDown, Prohibit, X } from '@phosphor-icons/react';
import { useState } from 'react';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { clave, t } from '../i18n/translate';
import type { Dimension, Filtros, Seleccion } from './viewModel';

export interface Opcion {
  id: string;
  name: string;
  color: string | null;
  count: number;
}

export const DIMENSIONES: readonly { id: Dimension; label: string }[] = [
  { id: 'status', label: clave('Status') },
  { id: 'tags', label: clave('Tags') },
  { id: 'blocks', label: clave('Bloques') },
];

/** Include toggles inclusion and drops exclusion; exclude the other way round. */
export function alternar(s: Seleccion, id: string, como: 'include' | 'exclude'): Seleccion {
  const otro = como === 'include' ? 'exclude' : 'include';
  const on = s[como].includes(id);
  return {
    [como]: on ? s[como].filter((x) => x !== id) : [...s[como], id],
    [otro]: s[otro].filter((x) => x !== id),
  } as unknown as Seleccion;
}

function Menu({
  label,
  options,
  seleccion,
  onChange,
}: {
  label: string;
  options: Opcion[];
  seleccion: Seleccion;
  onChange: (s: Seleccion) => void;
}) {
  const [query, setQuery] = useState('');
  const chosen = seleccion.include.length + seleccion.exclude.length;
  const lower = t(label).toLowerCase();
  const visible = options.filter((o) => o.name.toLowerCase().includes(query.trim().toLowerCase()));
  return (
    <Popover.Root onOpenChange={(open) => !open && setQuery('')}>
      <Popover.Trigger asChild>
        <button type="button" className={`button button-small ${chosen > 0 ? 'is-active' : ''}`}>
          {t(label)}
          {chosen > 0 && <span className="badge tabular">{chosen}</span>}
          <CaretDown size={ICONO.chico} aria-hidden="true" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="popover filter-menu" align="start" sideOffset={4} collisionPadding={8}>
          {options.length >= 8 && (
            <input
              className="inline-input filter-search"
              placeholder={`Buscar en ${lower}…`}
              aria-label={`Buscar en ${lower}…`}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          )}
          <ul className="filter-items">
            {visible.map((o) => {
              const included = seleccion.include.includes(o.id);
              const excluded = seleccion.exclude.includes(o.id);
              return (
                <li key={o.id} className={`filter-item ${excluded ? 'is-excluded' : ''}`}>
                  <label className="filter-main">
                    <input
                      type="checkbox"
                      checked={included}
                      onChange={() => onChange(alternar(seleccion, o.id, 'include'))}
                    />
                    {o.color && <span className="dot" style={{ background: o.color }} aria-hidden="true" />}
                    <span className="filter-name">{o.name}</span>
                    <span className="filter-count tabular">{o.count}</span>
                  </label>
                  <Tooltip text={t(excluded ? 'Dejar de excluir' : 'Excluir')}>
                    <button
                      type="button"
                      className={`icon-button filter-ban ${excluded ? 'is-active' : ''}`}
                      aria-pressed={excluded}
                      aria-label={`${excluded ? 'Dejar de excluir' : 'Excluir'} ${o.name}`}
                      onClick={() => onChange(alternar(seleccion, o.id, 'exclude'))}
                    >
                      <Prohibit size={ICONO.fila} aria-hidden="true" />
                    </button>
                  </Tooltip>
                </li>
              );
            })}
            {visible.length === 0 && <li className="menu-empty">{t('Sin coincidencias.')}</li>}
          </ul>
          {chosen > 0 && (
            <button
              type="button"
              className="button button-ghost button-small"
              onClick={() => onChange({ include: [], exclude: [] })}
            >
              {`Quitar filtro de ${lower}`}
            </button>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export function FilterBar({
  opciones,
  filtros,
  todas,
  onChange,
}: {
  /** The items the menus offer. */
  opciones: Record<Dimension, Opcion[]>;
  /** Every item, which the chips of chosen values are named by. */
  todas: Record<Dimension, Opcion[]>;
  filtros: Filtros;
  onChange: (f: Filtros) => void;
}) {
  const chips = DIMENSIONES.flatMap((d) =>
    (['include', 'exclude'] as const).flatMap((como) =>
      filtros[d.id][como].map((id) => {
        const o = todas[d.id].find((x) => x.id === id);
        return { d: d.id, id, como, name: o?.name ?? id, color: o?.color ?? null };
      }),
    ),
  );
  return (
    <div className="filter-bar">
      {DIMENSIONES.filter((d) => opciones[d.id].length > 0).map((d) => (
        <Menu
          key={d.id}
          label={d.label}
          options={opciones[d.id]}
          seleccion={filtros[d.id]}
          onChange={(s) => onChange({ ...filtros, [d.id]: s })}
        />
      ))}
      {chips.map((c) => (
        <button
          key={`${c.d}:${c.id}`}
          type="button"
          className={`chip ${c.como === 'exclude' ? 'is-excluded' : ''}`}
          aria-label={t('Quitar {nombre}', { nombre: c.name })}
          onClick={() =>
            onChange({
              ...filtros,
              [c.d]: {
                include: filtros[c.d].include.filter((x) => x !== c.id),
                exclude: filtros[c.d].exclude.filter((x) => x !== c.id),
              },
            })
          }
        >
          {c.como === 'exclude' && <Prohibit size={ICONO.chico} aria-hidden="true" />}
          {c.color && <span className="dot" style={{ background: c.color }} aria-hidden="true" />}
          {c.name}
          <X size={ICONO.chico} aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
