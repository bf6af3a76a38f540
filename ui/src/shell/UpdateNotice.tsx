// The sidebar's new-version notice: shown while the maker's web site publishes a version newer
// than the running one and the user has not closed that version's notice. Expanded, a status
// box with the version and "Descargar"; collapsed, one download button with a dot. A failed
// check shows nothing here (the about section tells it).

import { DownloadSimple, X } from '@phosphor-icons/react';
import { useRef } from 'react';
import { openMakerPage } from '../app/links';
import { noticeShown, updates, useUpdates } from '../app/updates';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import '../styles/updates.css';

function download() {
  openMakerPage('download').catch((error: unknown) => console.error('No se pudo abrir la descarga', error));
}

export function UpdateNotice({ collapsed }: { collapsed: boolean }) {
  const state = useUpdates();
  const box = useRef<HTMLElement>(null);
  if (!noticeShown(state) || state.ultima === null) return null;
  const available = t('Pluro {version} está disponible', { version: state.ultima });

  const compact = (className: string) => (
    <Tooltip text={available} side={collapsed ? 'right' : 'bottom'}>
      <button type="button" className={className} aria-label={available} onClick={download}>
        <DownloadSimple size={ICONO.barra} aria-hidden="true" />
        <span className="update-dot" aria-hidden="true" />
      </button>
    </Tooltip>
  );
  if (collapsed) return compact('update-compact');

  // Closing removes the box: focus moves on to the next control of the sidebar's foot rather
  // than falling back to the page.
  const dismiss = () => {
    const next = box.current?.parentElement?.querySelector<HTMLElement>(
      '.update-notice ~ * button, .update-notice ~ button',
    );
    updates.dismiss();
    next?.focus();
  };

  return (
    <>
      {compact('update-compact is-narrow-only')}
      <section ref={box} className="update-notice" role="status" aria-label={t('Versión nueva')}>
        <div className="update-head">
          <span className="update-label">
            <span className="update-dot" aria-hidden="true" />
            {t('Versión nueva')}
          </span>
          <IconButton className="update-close" label={t('Ahora no')} onClick={dismiss}>
            <X size={ICONO.chico} weight="bold" aria-hidden="true" />
          </IconButton>
        </div>
        <p className="update-text">{available}</p>
        <button type="button" className="button button-primary update-download" onClick={download}>
          <DownloadSimple size={ICONO.fila} aria-hidden="true" />
          {t('Descargar')}
        </button>
      </section>
    </>
  );
}
