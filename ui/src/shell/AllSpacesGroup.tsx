// "Todos los espacios": the pending counts of every space, by priority.

import { CaretDown, CaretRight, Flag, ListChecks } from '@phosphor-icons/react';
import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import { escribir, leer, PREFERENCIAS } from '../lib/storage';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD, PRIORIDADES_DESC } from '../work/activities/priorities';
import { useSpaces } from '../activities/SpacesProvider';

export function AllSpacesGroup({ collapsed }: { collapsed: boolean }) {
  const { pendingByPriority, pendingTotal } = useSpaces();
  const [open, setOpen] = useState(() => leer(PREFERENCIAS.todosAbierta) !== 'false');
  const navigate = useNavigate();
  const { pathname, search } = useLocation();
  const query = new URLSearchParams(search);
  const onHome = pathname === '/';

  const toggle = () => {
    setOpen(!open);
    escribir(PREFERENCIAS.todosAbierta, String(!open));
  };
  const pendingActive = onHome && query.get('pending') === '1';

  return (
    <div className="nav-group" role="group" aria-label={t('Todos los espacios')}>
      {collapsed ? (
        <hr className="nav-separator" />
      ) : (
        <button type="button" className="group-header" aria-expanded={open} onClick={toggle}>
          {open ? (
            <CaretDown size={12} weight="bold" aria-hidden="true" />
          ) : (
            <CaretRight size={12} weight="bold" aria-hidden="true" />
          )}
          <span className="group-title">{t('Todos los espacios')}</span>
          {!open && (
            <span className="priority-summary">
              {PRIORIDADES_DESC.filter((p) => pendingByPriority[p] > 0).map((p) => (
                <Tooltip key={p} text={`${t(ETIQUETA_PRIORIDAD[p])}: ${pendingByPriority[p]}`}>
                  <span className="priority-summary-item tabular">
                    <Flag size={12} weight="fill" color={COLOR_PRIORIDAD[p]} aria-hidden="true" />
                    {pendingByPriority[p]}
                  </span>
                </Tooltip>
              ))}
            </span>
          )}
        </button>
      )}
      {(open || collapsed) && (
        <Tooltip text={collapsed ? t('Pendientes') : null} side="right">
          <button
            type="button"
            className={`nav-item ${pendingActive ? 'is-active' : ''}`}
            aria-current={pendingActive ? 'page' : undefined}
            aria-label={collapsed ? t('Pendientes') : undefined}
            onClick={() => navigate('/?pending=1')}
          >
            <ListChecks size={18} aria-hidden="true" />
            {!collapsed && <span className="nav-label">{t('Pendientes')}</span>}
            {!collapsed && <span className="nav-count tabular">{pendingTotal}</span>}
          </button>
        </Tooltip>
      )}
      {open &&
        !collapsed &&
        PRIORIDADES_DESC.map((p) => {
          const active = onHome && !query.has('pending') && query.get('priority') === p;
          return (
            <button
              key={p}
              type="button"
              className={`nav-item nav-item-sub ${active ? 'is-active' : ''} ${pendingByPriority[p] === 0 ? 'is-faint' : ''}`}
              aria-current={active ? 'page' : undefined}
              onClick={() => navigate(`/?priority=${p}`)}
            >
              <Flag size={16} weight="fill" color={COLOR_PRIORIDAD[p]} aria-hidden="true" />
              <span className="nav-label">{t(ETIQUETA_PRIORIDAD[p])}</span>
              <span className="nav-count tabular">{pendingByPriority[p]}</span>
            </button>
          );
        })}
    </div>
  );
}
