// The appearance settings: a live preview, the ready-made combinations, mode and accent,
// the canvas background by family, and the pattern. Every choice applies at once.

import { Check } from '@phosphor-icons/react';
import { useState, type CSSProperties, type ReactNode } from 'react';
import {
  ACCENTS,
  BACKGROUNDS,
  FAMILIES,
  isGradient,
  PATTERNS,
  PRESETS,
  backgroundOf,
  type Background,
  type CanvasLook,
  type FamilyId,
  type Mode,
  type PatternId,
  type ResolvedMode,
} from '../appearance/catalogue';
import { meshStill } from '../appearance/CanvasLayers';
import { useAppearance } from '../appearance/AppearanceProvider';
import { textOn } from '../appearance/colour';
import { patternStyle } from '../appearance/patterns';
import { CANVAS_TEXT } from '../appearance/stylesheet';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { clave, t } from '../i18n/translate';

/** A canvas as a CSS background: a colour, or the mesh's still image over its gradient. */
function canvasFill(look: CanvasLook): CSSProperties {
  if (!isGradient(look.fill)) return { background: look.fill };
  const { first, second } = look.fill;
  return {
    backgroundImage: `url(${meshStill(first, second)}), linear-gradient(135deg, ${first}, ${second})`,
    backgroundSize: 'cover',
  };
}

/** A canvas sample with a pattern drawn over it, as the real canvas layers draw it. */
function Sample({
  background,
  pattern,
  mode,
  className,
  children,
}: {
  background: Background;
  pattern: PatternId;
  mode: ResolvedMode;
  className: string;
  children?: ReactNode;
}) {
  const look = background[mode];
  const overlay = patternStyle(pattern, look.text, isGradient(look.fill));
  return (
    <span className={`sample ${className}`} style={{ ...canvasFill(look), color: CANVAS_TEXT[look.text] }}>
      {overlay && <span className="sample-pattern" style={overlay} aria-hidden="true" />}
      {children}
    </span>
  );
}

const MODOS: readonly { id: Mode; label: string }[] = [
  { id: 'light', label: clave('Claro') },
  { id: 'dark', label: clave('Oscuro') },
  { id: 'system', label: clave('Sistema') },
];

export function AppearanceSection() {
  const look = useAppearance();
  const { ajustes, modo } = look;
  const current = backgroundOf(ajustes.background.id);
  const [family, setFamily] = useState<FamilyId>(current.family);

  return (
    <>
      <figure className="appearance-preview">
        <Sample background={current} pattern={ajustes.patternId} mode={modo} className="preview-canvas">
          <span className="preview-window" aria-hidden="true">
            <span className="preview-sidebar">
              <span className="preview-line is-accent" />
              <span className="preview-line" />
              <span className="preview-line" />
            </span>
            <span className="preview-card">
              <span className="preview-line is-strong" />
              <span className="preview-line" />
              <span className="preview-button" />
            </span>
          </span>
        </Sample>
        <figcaption className="preview-caption">{t('Así se ve Pluro ahora')}</figcaption>
      </figure>

      <section className="card" aria-labelledby="presets-title">
        <header className="card-header">
          <h2 className="card-title" id="presets-title">
            {t('Combinaciones')}
          </h2>
          <p className="card-subtitle">
            {t(
              'Cuatro ejes son muchos si solo quieres que se vea bien. Estas ya están hechas; luego puedes cambiar lo que quieras.',
            )}
          </p>
        </header>
        <div className="choice-grid is-presets">
          {PRESETS.map((preset) => {
            const accent = ACCENTS.find((a) => a.id === preset.accentId)!;
            return (
              <button key={preset.id} type="button" className="choice" onClick={() => look.aplicarPreset(preset.id)}>
                <Sample
                  background={backgroundOf(preset.backgroundId)}
                  pattern={preset.patternId}
                  mode={modo}
                  className="choice-sample"
                >
                  <span className="accent-dot" style={{ background: accent[modo] }} aria-hidden="true" />
                </Sample>
                <span className="choice-name">{t(preset.name)}</span>
              </button>
            );
          })}
        </div>
      </section>

      <section className="card" aria-labelledby="theme-title">
        <header className="card-header">
          <h2 className="card-title" id="theme-title">
            {t('Tema')}
          </h2>
        </header>
        <div className="card-body">
          <div className="field">
            <span className="field-label" id="mode-label">
              {t('Modo')}
            </span>
            <div className="segmented" role="radiogroup" aria-labelledby="mode-label">
              {MODOS.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  role="radio"
                  aria-checked={ajustes.mode === m.id}
                  className="segment"
                  onClick={() => look.setMode(m.id)}
                >
                  {t(m.label)}
                </button>
              ))}
            </div>
          </div>
          <div className="field">
            <span className="field-label" id="accent-label">
              {t('Color de acento')}
            </span>
            <div className="accent-row" role="radiogroup" aria-labelledby="accent-label">
              {ACCENTS.map((accent) => {
                const chosen = ajustes.accentId === accent.id;
                return (
                  <Tooltip key={accent.id} text={t(accent.name)}>
                    <button
                      type="button"
                      role="radio"
                      aria-checked={chosen}
                      aria-label={t(accent.name)}
                      className="accent-choice"
                      style={{ background: accent[modo] }}
                      data-accent-choice={accent.id}
                      onClick={() => look.setAccent(accent.id)}
                    >
                      {chosen && (
                        <Check size={ICONO.fila} weight="bold" color={textOn(accent[modo])} aria-hidden="true" />
                      )}
                    </button>
                  </Tooltip>
                );
              })}
            </div>
          </div>
        </div>
      </section>

      <section className="card" aria-labelledby="background-title">
        <header className="card-header">
          <h2 className="card-title" id="background-title">
            {t('Fondo')}
          </h2>
          <p className="card-subtitle">{t('Lo que se ve alrededor de las tarjetas, detrás de todo.')}</p>
        </header>
        <div className="card-body">
          <div className="tabs" role="tablist" aria-labelledby="background-title">
            {FAMILIES.map((f) => (
              <button
                key={f.id}
                type="button"
                role="tab"
                aria-selected={family === f.id}
                className="tab"
                onClick={() => setFamily(f.id)}
              >
                {t(f.name)}
              </button>
            ))}
            <Tooltip text={t('Todavía no disponible')}>
              <span className="tab-wrap">
                <button type="button" role="tab" aria-selected={false} aria-disabled="true" className="tab" disabled>
                  {t('Imagen')}
                </button>
              </span>
            </Tooltip>
          </div>
          <div className="choice-grid" role="tabpanel">
            {BACKGROUNDS.filter((b) => b.family === family).map((b) => {
              const chosen = current.id === b.id;
              return (
                <button
                  key={b.id}
                  type="button"
                  className="choice"
                  aria-pressed={chosen}
                  onClick={() => look.setBackground(b.id)}
                >
                  <Sample background={b} pattern="none" mode={modo} className="choice-sample">
                    <span className="sample-text">Aa</span>
                    {chosen && <Check size={ICONO.fila} weight="bold" className="sample-check" aria-hidden="true" />}
                  </Sample>
                  <span className="choice-name">{t(b.name)}</span>
                </button>
              );
            })}
          </div>
        </div>
      </section>

      <section className="card" aria-labelledby="pattern-title">
        <header className="card-header">
          <h2 className="card-title" id="pattern-title">
            {t('Patrón')}
          </h2>
          <p className="card-subtitle">
            {t('Un dibujo sutil sobre el fondo. Cada muestra lo pinta sobre el que tienes puesto.')}
          </p>
        </header>
        <div className="choice-grid" role="group" aria-label={t('Patrón de fondo')}>
          {PATTERNS.map((p) => {
            const chosen = ajustes.patternId === p.id;
            return (
              <button
                key={p.id}
                type="button"
                className="choice"
                aria-pressed={chosen}
                onClick={() => look.setPattern(p.id)}
              >
                <Sample background={current} pattern={p.id} mode={modo} className="choice-sample">
                  {chosen && <Check size={ICONO.fila} weight="bold" className="sample-check" aria-hidden="true" />}
                </Sample>
                <span className="choice-name">{t(p.name)}</span>
              </button>
            );
          })}
        </div>
      </section>
    </>
  );
}
