// The sidebar: brand, navigation, all-spaces counts, the spaces, the running activity and
// the account area. 264 px wide, 72 px collapsed; a top bar at 640 px or less.

import { CalendarBlank, ClockCountdown, House, SidebarSimple, Timer } from '@phosphor-icons/react';
import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAppearance } from '../appearance/AppearanceProvider';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { clave, t } from '../i18n/translate';
import { escribir, leer, PREFERENCIAS } from '../lib/storage';
import { AccountArea } from './AccountArea';
import { AllSpacesGroup } from './AllSpacesGroup';
import { Mark } from '../components/Mark';
import { shortcutHint } from '../lib/platform';
import { NarrowNav } from './NarrowNav';
import { RunningCard } from './RunningCard';
import { SpacesGroup } from './SpacesGroup';
import { UpdateNotice } from './UpdateNotice';

const NAVEGACION = [
  { label: clave('Inicio'), path: '/', digit: 1, Glyph: House },
  { label: 'Focus', path: '/focus', digit: 2, Glyph: Timer },
  { label: clave('Agenda'), path: '/agenda', digit: 3, Glyph: CalendarBlank },
  { label: clave('Jornada'), path: '/jornada', digit: 4, Glyph: ClockCountdown },
] as const;

function isActive(path: string, pathname: string, search: string): boolean {
  if (path === '/') {
    const query = new URLSearchParams(search);
    return pathname === '/' && !query.has('priority') && !query.has('pending');
  }
  if (path === '/focus') return pathname === '/focus' || pathname.startsWith('/focus/');
  return pathname === path;
}

export function Sidebar() {
  const [collapsed, setCollapsed] = useState(() => leer(PREFERENCIAS.barraComprimida) === 'true');
  const { modo } = useAppearance();
  const navigate = useNavigate();
  const { pathname, search } = useLocation();

  const toggle = () => {
    escribir(PREFERENCIAS.barraComprimida, String(!collapsed));
    setCollapsed(!collapsed);
  };

  return (
    <aside className={`sidebar ${collapsed ? 'is-collapsed' : ''}`}>
      <div className="brand">
        <button type="button" className="brand-button" onClick={() => navigate('/')} aria-label="Pluro">
          <Mark variant={modo === 'dark' ? 'light' : 'dark'} />
          {!collapsed && <span className="brand-title">Pluro</span>}
        </button>
        <IconButton
          className="collapse-toggle"
          label={t(collapsed ? 'Expandir barra lateral' : 'Comprimir barra lateral')}
          tooltip={t(collapsed ? 'Expandir barra' : 'Comprimir barra')}
          tooltipSide="right"
          onClick={toggle}
        >
          <SidebarSimple size={ICONO.barra} aria-hidden="true" />
        </IconButton>
        <NarrowNav />
      </div>

      <div className="sidebar-scroll">
        <nav className="nav-group nav-main" aria-label={t('Navegación')}>
          {NAVEGACION.map(({ label, path, digit, Glyph }) => {
            const active = isActive(path, pathname, search);
            const text = label === 'Focus' ? 'Focus' : t(label);
            return (
              <Tooltip key={path} text={collapsed ? `${text} · ${shortcutHint(digit)}` : null} side="right">
                <button
                  type="button"
                  className={`nav-item ${active ? 'is-active' : ''}`}
                  aria-current={active ? 'page' : undefined}
                  aria-label={collapsed ? text : undefined}
                  onClick={() => navigate(path)}
                >
                  <Glyph size={ICONO.barra} weight={active ? 'fill' : 'regular'} aria-hidden="true" />
                  {!collapsed && <span className="nav-label">{text}</span>}
                  {!collapsed && (
                    <kbd className="nav-hint" aria-hidden="true">
                      {shortcutHint(digit)}
                    </kbd>
                  )}
                </button>
              </Tooltip>
            );
          })}
        </nav>
        <AllSpacesGroup collapsed={collapsed} />
        <SpacesGroup collapsed={collapsed} />
      </div>

      <div className="sidebar-foot">
        <UpdateNotice collapsed={collapsed} />
        <RunningCard collapsed={collapsed} />
        <AccountArea collapsed={collapsed} />
      </div>
    </aside>
  );
}
