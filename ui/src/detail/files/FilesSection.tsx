import {
  ArrowClockwise,
  CircleNotch,
  CloudArrowUp,
  CloudSlash,
  File,
  Image,
  Paperclip,
  X,
} from '@phosphor-icons/react';
import { useEffect } from 'react';
import { IconButton } from '../../components/IconButton';
import { TooltipButton } from '../../components/TooltipButton';
import { t } from '../../i18n/translate';
import type { Task } from '../../work/activities/api';
import { DetailSection } from '../DetailSection';
import { canOpen, cloudActions, isImage, locationLine } from './attachments';
import { ADDING, useAttachments } from './useAttachments';

/** The spinner that stands in for an action while it runs. */
export function Working() {
  return (
    <span className="working" role="status" aria-label={t('Trabajando')}>
      <CircleNotch aria-hidden="true" />
    </span>
  );
}

interface Props {
  id: string;
  task: Pick<Task, 'id' | 'ownerId'>;
  onCount: (n: number) => void;
  onLoaded: () => void;
}

/**
 * The activity's attached files, with opening (downloading a cloud copy first when needed),
 * sending to the cloud and back, removing and attaching. Drawn keyed by the
 * activity, so a message about another activity's file never stays.
 */
export function FilesSection({ id, task, onCount, onLoaded }: Props) {
  const { attachments, loaded, busy, error, attach, open, upload, stopSyncing, remove } = useAttachments(task);

  useEffect(() => onCount(attachments.length), [attachments.length, onCount]);
  useEffect(() => {
    if (loaded) onLoaded();
  }, [loaded, onLoaded]);

  const adding = busy === ADDING;
  return (
    <DetailSection id={id} title={t('Archivos')}>
      {attachments.length > 0 && (
        <ul className="files">
          {attachments.map((a) => {
            const openable = canOpen(a);
            const actions = cloudActions(a);
            const Glyph = isImage(a) ? Image : File;
            return (
              <li key={a.id} className="file">
                <Glyph className="file-glyph" aria-hidden="true" />
                <div className="file-text">
                  <TooltipButton
                    className="file-name"
                    tooltip={openable ? t('Abrir') : t('No está en este equipo')}
                    disabled={!openable || busy !== null}
                    onClick={() => void open(a)}
                  >
                    {a.fileName}
                  </TooltipButton>
                  <span className="file-where">{locationLine(a)}</span>
                </div>
                {busy === a.id ? (
                  <Working />
                ) : (
                  <div className="file-actions">
                    {actions.upload && (
                      <IconButton
                        label={actions.upload === 'subir' ? t('Sincronizar en la nube') : t('Reintentar la subida')}
                        disabled={busy !== null}
                        onClick={() => void upload(a)}
                      >
                        {actions.upload === 'subir' ? <CloudArrowUp /> : <ArrowClockwise />}
                      </IconButton>
                    )}
                    {actions.stop && (
                      <IconButton
                        label={t('Dejar de sincronizarlo')}
                        disabled={busy !== null}
                        onClick={() => void stopSyncing(a)}
                      >
                        <CloudSlash />
                      </IconButton>
                    )}
                    <IconButton
                      className="file-remove"
                      label={t('Quitar adjunto')}
                      disabled={busy !== null}
                      onClick={() => void remove(a)}
                    >
                      <X />
                    </IconButton>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <button type="button" className="button files-add" disabled={busy !== null} onClick={() => void attach()}>
        {adding ? <Working /> : <Paperclip aria-hidden="true" />}
        {t('Adjuntar archivo')}
      </button>
      {loaded && attachments.length === 0 && (
        <p className="files-hint">
          {t(
            'Lo que sumes se guarda en este equipo, sin límite; sincronizarlo —para verlo en tus otros equipos— es un paso aparte, y eso sí ocupa cuota.',
          )}
        </p>
      )}
      {error && (
        <p className="files-error" role="alert">
          {t(error)}
        </p>
      )}
    </DetailSection>
  );
}
