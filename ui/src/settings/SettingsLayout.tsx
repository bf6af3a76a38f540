// The settings page: a rail of sections on the left, the chosen section on the right.

import { NavLink, useParams } from 'react-router-dom';
import { t } from '../i18n/translate';
import { NotFound } from '../components/NotFound';
import type { Icon } from '@phosphor-icons/react';
import type { ComponentType } from 'react';

/** One section of the rail: its address, texts, tile and page. */
export interface Section {
  slug: string;
  title: string;
  hint: string;
  /** The tile's colour, drawn behind the section's glyph. */
  tile: string;
  group: string;
  Glyph: Icon;
  Page: ComponentType;
}

/**
 * The settings page for the sections it is given, in rail order, under the groups' titles.
 * The shell composes the table, since its pages come from several parts of the interface.
 */
export function SettingsLayout({
  sections: SECTIONS,
  groups: GROUPS,
}: {
  sections: readonly Section[];
  groups: readonly string[];
}) {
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
