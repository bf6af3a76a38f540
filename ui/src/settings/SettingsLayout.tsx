// The settings page: a rail of sections on the left, the chosen section on the right.

import { NavLink, useParams } from 'react-router-dom';
import { t } from '../i18n/translate';
import { NotFound } from '../shell/NotFound';
import { GROUPS, SECTIONS } from './sections';

export function SettingsLayout() {
  const { slug } = useParams();
  const current = SECTIONS.find((s) => s.slug === slug);
  return (
    <div className="settings">
      <nav className="settings-rail" aria-label={t('Apartados de configuración')}>
        <h1 className="settings-title">{t('Configuración')}</h1>
        {GROUPS.map((group) => {
          const sections = SECTIONS.filter((s) => s.group === group);
          if (sections.length === 0) return null;
          return (
            <div key={group} className="settings-group">
              <h2 className="settings-group-title">{t(group)}</h2>
              {sections.map((s) => (
                <NavLink key={s.slug} to={`/configuracion/${s.slug}`} className="settings-link">
                  <span className="tile" style={{ background: s.tile }} aria-hidden="true">
                    <s.Glyph weight="fill" />
                  </span>
                  {t(s.title)}
                </NavLink>
              ))}
            </div>
          );
        })}
      </nav>
      <div className="settings-pane">
        {current ? (
          <>
            <header className="settings-header">
              <span className="tile tile-large" style={{ background: current.tile }} aria-hidden="true">
                <current.Glyph weight="fill" />
              </span>
              <div>
                <h1 className="settings-section-title">{t(current.title)}</h1>
                <p className="settings-hint">{t(current.hint)}</p>
              </div>
            </header>
            <current.Page />
          </>
        ) : (
          <NotFound />
        )}
      </div>
    </div>
  );
}
