// The foot of the sidebar: the profile button, the light/dark switch and the settings button.

import { GearSix, Moon, Sun } from '@phosphor-icons/react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAppearance } from '../appearance/AppearanceProvider';
import { Avatar } from '../components/Avatar';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import { usePageContext } from '../account/PageContext';

export function AccountArea({ collapsed }: { collapsed: boolean }) {
  const { profile } = usePageContext();
  const { modo, toggleMode } = useAppearance();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const inSettings = pathname === '/configuracion' || pathname.startsWith('/configuracion/');
  const onProfile = pathname === '/perfil';
  const dark = modo === 'dark';

  return (
    <div className={`account-area ${collapsed ? 'is-collapsed' : ''}`}>
      <Tooltip text={t('Tu perfil')} side={collapsed ? 'right' : 'top'}>
        <button
          type="button"
          className={`profile-button ${onProfile ? 'is-active' : ''}`}
          aria-label={t('Abrir tu perfil')}
          aria-current={onProfile ? 'page' : undefined}
          onClick={() => navigate('/perfil')}
        >
          <Avatar nombre={profile.name} src={profile.avatar} />
          <span className="profile-texts">
            <span className="profile-name">{profile.name || t('Tu perfil')}</span>
            {profile.email && <span className="profile-email">{profile.email}</span>}
          </span>
        </button>
      </Tooltip>
      <div className="account-actions">
        <IconButton
          label={t(dark ? 'Cambiar a modo claro' : 'Cambiar a modo oscuro')}
          tooltip={t(dark ? 'Modo claro' : 'Modo oscuro')}
          onClick={toggleMode}
        >
          {dark ? <Sun size={ICONO.barra} aria-hidden="true" /> : <Moon size={ICONO.barra} aria-hidden="true" />}
        </IconButton>
        <IconButton
          label={t('Configuración')}
          className={inSettings ? 'is-active' : ''}
          aria-current={inSettings ? 'page' : undefined}
          onClick={() => navigate('/configuracion')}
        >
          <GearSix size={ICONO.barra} aria-hidden="true" />
        </IconButton>
      </div>
    </div>
  );
}
