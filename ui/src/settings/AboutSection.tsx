// "Acerca de": the running version with the update check, then the maker's legal pages and
// social accounts, each opened in the browser by its key. A link the system cannot open is
// told under the card it belongs to.

import {
  ArrowSquareOut,
  Certificate,
  CheckCircle,
  DownloadSimple,
  FileText,
  InstagramLogo,
  ShieldCheck,
  TiktokLogo,
} from '@phosphor-icons/react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { useAppearance } from '../appearance/AppearanceProvider';
import { openMakerPage } from '../app/links';
import type { MakerPage } from '../app/links';
import { updates, useUpdates } from '../app/updates';
import type { UpdateState } from '../app/updates';
import { Mark } from '../components/Mark';
import { Spinner } from '../components/Spinner';
import { ICONO } from '../components/iconSizes';
import { clave, t } from '../i18n/translate';
import { Card, ResultBox, Row, Rows } from './parts';
import '../styles/updates.css';

/** The maker's account on each network, as it is written there. */
const HANDLE = '@pluro.app';

type CardName = 'legal' | 'social';

interface LinkRow {
  page: MakerPage;
  title: string;
  detail: string;
  Glyph: typeof ShieldCheck;
}

const LEGAL: readonly LinkRow[] = [
  {
    page: 'privacy',
    title: clave('Política de privacidad'),
    detail: clave('Qué datos guardamos y para qué'),
    Glyph: ShieldCheck,
  },
  { page: 'terms', title: clave('Términos de uso'), detail: clave('Las condiciones para usar Pluro'), Glyph: FileText },
  {
    page: 'licenses',
    title: clave('Licencias'),
    detail: clave('El software de terceros que usa Pluro'),
    Glyph: Certificate,
  },
];

const SOCIAL: readonly LinkRow[] = [
  { page: 'instagram', title: 'Instagram', detail: HANDLE, Glyph: InstagramLogo },
  { page: 'tiktok', title: 'TikTok', detail: HANDLE, Glyph: TiktokLogo },
];

function failureText(error: unknown): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  return typeof error === 'string' && error.trim() ? error : t('No se pudo abrir el enlace');
}

/** The update line: what the last check found, or nothing before a check answered. */
function UpdateLine({ state }: { state: UpdateState }): ReactNode {
  if (state.comprobando) {
    return (
      <span className="about-update-line">
        <Spinner />
        {t('Buscando actualizaciones…')}
      </span>
    );
  }
  if (state.nueva && state.ultima !== null) {
    return (
      <span className="about-update-line is-new">
        <DownloadSimple size={ICONO.fila} weight="bold" aria-hidden="true" />
        {t('Hay una versión nueva: {version}', { version: state.ultima })}
      </span>
    );
  }
  if (state.error) {
    return <span className="about-update-line is-error">{t('No se pudo comprobar si hay una versión nueva.')}</span>;
  }
  if (state.ultima !== null) {
    return (
      <span className="about-update-line is-current">
        <CheckCircle size={ICONO.fila} weight="fill" aria-hidden="true" />
        {t('Estás al día')}
      </span>
    );
  }
  return null;
}

export function AboutSection() {
  const state = useUpdates();
  const { modo } = useAppearance();
  const [failure, setFailure] = useState<{ card: CardName; text: string } | null>(null);
  // The check's button is disabled while it runs and may give way to "Descargar": a check
  // asked for by hand leaves the focus on whichever button stands there afterwards.
  const action = useRef<HTMLButtonElement>(null);
  const checkedByHand = useRef(false);
  useEffect(() => {
    if (state.comprobando || !checkedByHand.current) return;
    checkedByHand.current = false;
    const focused = document.activeElement;
    if (!focused || focused === document.body || !focused.isConnected) action.current?.focus();
  }, [state.comprobando]);

  const open = (card: CardName, page: MakerPage) => {
    setFailure(null);
    openMakerPage(page).catch((error: unknown) => setFailure({ card, text: failureText(error) }));
  };
  const download = () => {
    setFailure(null);
    openMakerPage('download').catch((error: unknown) => console.error('No se pudo abrir la descarga', error));
  };

  const linkRows = (card: CardName, rows: readonly LinkRow[]) => (
    <Rows>
      {rows.map(({ page, title, detail, Glyph }) => (
        <Row
          key={page}
          className="about-link-row"
          lead={<Glyph size={ICONO.barra} aria-hidden="true" />}
          title={card === 'legal' ? t(title) : title}
          detail={card === 'legal' ? t(detail) : detail}
          trail={<ArrowSquareOut className="about-link-mark" size={ICONO.fila} aria-hidden="true" />}
          onClick={() => open(card, page)}
        />
      ))}
    </Rows>
  );
  const failureBox = (card: CardName) =>
    failure?.card === card && (
      <ResultBox tone="error">
        <strong className="about-failure-title">{t('No se pudo abrir el enlace')}</strong>
        <span className="about-failure-text">{failure.text}</span>
      </ResultBox>
    );

  return (
    <div className="settings-section">
      <Card>
        <div className="about-identity">
          <span className="about-mark">
            <Mark variant={modo === 'dark' ? 'light' : 'dark'} />
          </span>
          <div className="about-name-block">
            <h2 className="about-name">Pluro</h2>
            <p className="about-version tabular">{t('Versión {version}', { version: state.actual ?? '—' })}</p>
          </div>
        </div>
        <div className="about-update">
          <div className="about-update-status" role="status">
            <UpdateLine state={state} />
          </div>
          {/* Two buttons, never one that morphs: a colour change would fade in mid-transition. */}
          {state.nueva ? (
            <button key="download" ref={action} type="button" className="button button-primary" onClick={download}>
              <DownloadSimple size={ICONO.fila} aria-hidden="true" />
              {t('Descargar')}
            </button>
          ) : (
            <button
              key="check"
              ref={action}
              type="button"
              className="button"
              disabled={state.comprobando}
              onClick={() => {
                checkedByHand.current = true;
                void updates.check();
              }}
            >
              {t('Buscar actualizaciones')}
            </button>
          )}
        </div>
      </Card>

      <div>
        <Card title={t('Legal')}>{linkRows('legal', LEGAL)}</Card>
        {failureBox('legal')}
      </div>

      <div>
        <Card title={t('Síguenos')}>{linkRows('social', SOCIAL)}</Card>
        {failureBox('social')}
      </div>
    </div>
  );
}
