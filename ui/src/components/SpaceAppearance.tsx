// The icon-and-colour pop-up of a space: the eight colours and every icon of the set, in the
// set's order with its name as tooltip. Each choice is stored at once.

import { Check } from '@phosphor-icons/react';
import { ICONO } from './iconSizes';
import { SPACE_ICON_GLYPHS } from './spaceIcons';
import { Tooltip } from './Tooltip';
import { t } from '../i18n/translate';
import { SPACE_ICONS, type Space } from '../work/spaces/api';
import { autoColor, PALETTE } from '../work/spaces/colors';

interface Props {
  space: Space;
  onColor: (color: string | null) => void;
  onIcon: (icon: Space['icon']) => void;
}

export function SpaceAppearance({ space, onColor, onIcon }: Props) {
  return (
    <div className="space-appearance">
      <h3 className="popover-title">{'Icono y color de ' + space.name}</h3>
      <div className="popover-section">
        <div className="popover-label" id="space-color-label">
          {t('Color')}
        </div>
        <div className="swatch-grid" role="group" aria-labelledby="space-color-label">
          {PALETTE.map((color) => {
            const chosen = space.color?.toLowerCase() === color;
            return (
              <button
                key={color}
                type="button"
                className="swatch"
                style={{ background: color }}
                aria-label={color}
                aria-pressed={chosen}
                onClick={() => onColor(color)}
              >
                {chosen && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}
              </button>
            );
          })}
        </div>
        {space.color && (
          <button type="button" className="button button-ghost button-small" onClick={() => onColor(null)}>
            <span className="dot" style={{ background: autoColor(space.id) }} aria-hidden="true" />
            {t('Color automático')}
          </button>
        )}
      </div>
      <div className="popover-section">
        <div className="popover-label" id="space-icon-label">
          {t('Icono')}
        </div>
        <div className="icon-grid" role="group" aria-labelledby="space-icon-label">
          {SPACE_ICONS.map((name) => {
            const Glyph = SPACE_ICON_GLYPHS[name];
            return (
              <Tooltip key={name} text={name}>
                <button
                  type="button"
                  className="icon-choice"
                  aria-label={name}
                  aria-pressed={space.icon === name}
                  onClick={() => onIcon(name)}
                >
                  <Glyph size={ICONO.fila} aria-hidden="true" />
                </button>
              </Tooltip>
            );
          })}
        </div>
        {space.icon && (
          <button type="button" className="button button-ghost button-small" onClick={() => onIcon(null)}>
            {t('Quitar el icono')}
          </button>
        )}
      </div>
    </div>
  );
}
