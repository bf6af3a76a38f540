// The toolbar over the activities: title and summary, filters, sort, details and view switch.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import {
  Check,
  Columns,
  FunnelSimple,
  ListBullets,
  SlidersHorizontal,
  SortAscending,
  Table,
  X,
} from '@phosphor-icons/react';
import { useEffect, useRef, useState } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { clave, t, tn } from '../i18n/translate';
import { KANBAN_KEYS, type Orden, type Vista } from './viewModel';

export const ORDENES: readonly { id: Orden; label: string }[] = [
  { id: 'recientes', label: clave('Más recientes') },
  { id: 'antiguas', label: clave('Más antiguas') },
  { id: 'prioridad', label: clave('Prioridad') },
  { id: 'fecha', label: clave('Fecha límite') },
  { id: 'nombre', label: clave('Nombre') },
];

const VISTAS: readonly { id: Vista; label: string; Glyph: typeof ListBullets }[] = [
  { id: 'list', label: clave('Vista de lista'), Glyph: ListBullets },
  { id: 'table', label: clave('Vista de tabla'), Glyph: Table },
  { id: 'kanban', label: clave('Vista kanban'), Glyph: Columns },
];

interface Props {
  vista: Vista;
  onVista: (v: Vista) => void;
  orden: Orden;
  onOrden: (o: Orden) => void;
  detalles: boolean;
  onDetalles: (on: boolean) => void;
  total: number;
  shown: number;
  /** The description of the filters set, or '' without filters. */
  descripcion: string;
  onQuitarFiltros: () => void;
  filtrosDisponibles: boolean;
  filtrosActivos: number;
  filtrosAbiertos: boolean;
  onFiltrosAbiertos: (on: boolean) => void;
}

function SortItems({ orden, onOrden }: { orden: Orden; onOrden: (o: Orden) => void }) {
  return (
    <>
      {ORDENES.map((o) => (
        <DropdownMenu.Item key={o.id} className="menu-item" onSelect={() => onOrden(o.id)}>
          <span className="menu-check">
            {orden === o.id && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}
          </span>
          {t(o.label)}
        </DropdownMenu.Item>
      ))}
    </>
  );
}

export function Toolbar(p: Props) {
  const bar = useRef<HTMLDivElement>(null);
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const element = bar.current;
    if (!element) return;
    const observer = new ResizeObserver(([entry]) => setNarrow(entry.contentRect.width <= 700));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const ordenLabel = t(ORDENES.find((o) => o.id === p.orden)!.label);
  const showSort = p.vista !== 'kanban';
  const showDetails = p.vista !== 'table';

  return (
    <div className="toolbar" ref={bar}>
      <div className="toolbar-title">
        <h2>{t('Actividades')}</h2>
        <p className="toolbar-summary tabular">
          {p.descripcion ? (
            <>
              {t('{n} de {total}', { n: p.shown, total: p.total })} · {p.descripcion}
              <button type="button" className="link-button" onClick={p.onQuitarFiltros}>
                <X size={ICONO.chico} aria-hidden="true" />
                {t('Quitar filtros')}
              </button>
            </>
          ) : (
            tn(p.total, '1 actividad', '{n} actividades')
          )}
        </p>
      </div>
      <div className="toolbar-actions">
        {p.filtrosDisponibles && (
          <button
            type="button"
            className={`button button-small ${p.filtrosAbiertos || p.filtrosActivos > 0 ? 'is-active' : ''}`}
            aria-pressed={p.filtrosAbiertos}
            onClick={() => p.onFiltrosAbiertos(!p.filtrosAbiertos)}
          >
            <FunnelSimple size={ICONO.fila} aria-hidden="true" />
            {t('Filtros')}
            {p.filtrosActivos > 0 && <span className="badge tabular">{p.filtrosActivos}</span>}
          </button>
        )}
        {narrow && (showSort || showDetails) ? (
          <DropdownMenu.Root modal={false}>
            <DropdownMenu.Trigger asChild>
              <button type="button" className="button button-small" aria-label={t('Opciones de vista')}>
                <SlidersHorizontal size={ICONO.fila} aria-hidden="true" />
                {t('Vista')}
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
                {showSort && (
                  <DropdownMenu.Sub>
                    <DropdownMenu.SubTrigger className="menu-item">
                      {t('Ordenar: {orden}', { orden: ordenLabel })}
                    </DropdownMenu.SubTrigger>
                    <DropdownMenu.Portal>
                      <DropdownMenu.SubContent className="menu" sideOffset={4}>
                        <SortItems orden={p.orden} onOrden={p.onOrden} />
                      </DropdownMenu.SubContent>
                    </DropdownMenu.Portal>
                  </DropdownMenu.Sub>
                )}
                {showDetails && (
                  <DropdownMenu.CheckboxItem className="menu-item" checked={p.detalles} onCheckedChange={p.onDetalles}>
                    <span className="menu-check">
                      <DropdownMenu.ItemIndicator>
                        <Check size={ICONO.fila} weight="bold" aria-hidden="true" />
                      </DropdownMenu.ItemIndicator>
                    </span>
                    {t('Detalles')}
                  </DropdownMenu.CheckboxItem>
                )}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        ) : (
          <>
            {showSort && (
              <DropdownMenu.Root modal={false}>
                <DropdownMenu.Trigger asChild>
                  <button
                    type="button"
                    className="button button-small"
                    aria-label={`${t('Ordenar por')}: ${ordenLabel}`}
                  >
                    <SortAscending size={ICONO.fila} aria-hidden="true" />
                    {ordenLabel}
                  </button>
                </DropdownMenu.Trigger>
                <DropdownMenu.Portal>
                  <DropdownMenu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
                    <DropdownMenu.Label className="menu-label">{t('Ordenar por')}</DropdownMenu.Label>
                    <SortItems orden={p.orden} onOrden={p.onOrden} />
                  </DropdownMenu.Content>
                </DropdownMenu.Portal>
              </DropdownMenu.Root>
            )}
            {showDetails && (
              <button
                type="button"
                className={`button button-small ${p.detalles ? 'is-active' : ''}`}
                aria-pressed={p.detalles}
                title={t(p.detalles ? 'Ocultar detalles' : 'Mostrar detalles')}
                onClick={() => p.onDetalles(!p.detalles)}
              >
                {t('Detalles')}
              </button>
            )}
          </>
        )}
        <div className="view-switch" role="group" aria-label={t('Vista')}>
          {VISTAS.map((v) => (
            <IconButton
              key={v.id}
              label={t(v.label)}
              tooltip={v.id === 'kanban' ? `${t(v.label)} · ${t(KANBAN_KEYS)}` : undefined}
              className={p.vista === v.id ? 'is-active' : ''}
              aria-pressed={p.vista === v.id}
              onClick={() => p.onVista(v.id)}
            >
              <v.Glyph size={ICONO.fila} aria-hidden="true" />
            </IconButton>
          ))}
        </div>
      </div>
    </div>
  );
}
