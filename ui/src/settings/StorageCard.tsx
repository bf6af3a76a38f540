// The storage card of the data section: the account's cloud space (used, the quota as a bar
// and its warnings) and what the attachments take on this device, which has no limit.

import { Cloud, HardDrives } from '@phosphor-icons/react';
import { useQuery } from '@tanstack/react-query';
import { useSync } from '../account/SyncProvider';
import { ICONO } from '../components/iconSizes';
import { formatearTamano } from '../i18n/format';
import { t } from '../i18n/translate';
import { attachmentsDiskUsage } from '../platform/api';
import { storageUsage } from '../work/storage/api';
import { Card, ResultBox, Row, Rows } from './parts';
import { cloudFill } from './storage';

const CLOUD_KEY = ['storage', 'cloud'] as const;
const DEVICE_KEY = ['storage', 'device'] as const;

/** A figure, or "—" while it loads or when it is missing. */
const figure = (bytes: number | undefined) => (typeof bytes === 'number' ? formatearTamano(bytes) : '—');

export function StorageCard() {
  const { isSignedIn } = useSync();
  const cloud = useQuery({ queryKey: CLOUD_KEY, queryFn: storageUsage, enabled: isSignedIn, retry: false });
  const device = useQuery({ queryKey: DEVICE_KEY, queryFn: attachmentsDiskUsage, retry: false });
  const used = cloud.data?.cloud_used_bytes;
  const quota = cloud.data?.cloud_quota_bytes;
  const fill = cloudFill(used, quota);
  const warning =
    fill.level === 'full'
      ? t('sin espacio: los archivos nuevos se quedarán solo en este dispositivo')
      : fill.level === 'low'
        ? t('te queda poco espacio')
        : null;
  const line = t('{pct}% de {total}', { pct: fill.pct, total: figure(quota) }) + (warning ? ` — ${warning}` : '');
  const retry = () => {
    void cloud.refetch();
    void device.refetch();
  };

  return (
    <Card
      title={t('Almacenamiento')}
      subtitle={t('Lo que ocupan los archivos que adjuntas a tus actividades.')}
      footer={
        <p className="storage-note">
          {isSignedIn
            ? t(
                'Lo que guardas en este dispositivo no tiene límite: es tu disco. Lo sincronizado vive en el servidor de Pluro y se copia a todos tus dispositivos, y ese espacio lo pagamos nosotros — por eso ahí sí hay un tope.',
              )
            : t(
                'Sin cuenta no hay nube: todo lo que adjuntes se queda en este dispositivo, sin límite. Inicia sesión si quieres que tus archivos te sigan a otros equipos.',
              )}
        </p>
      }
    >
      <Rows>
        {isSignedIn && (
          <Row
            lead={<Cloud size={ICONO.fila} aria-hidden="true" />}
            title={t('Nube (sincronizado)')}
            detail={
              <span className={`storage-meter is-${fill.level}`}>
                <span
                  className="storage-bar"
                  role="progressbar"
                  aria-label={t('Nube (sincronizado)')}
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={Math.min(fill.pct, 100)}
                >
                  <span className="storage-bar-fill" style={{ width: `${Math.min(fill.pct, 100)}%` }} />
                </span>
                <span className="storage-line">{line}</span>
              </span>
            }
            trail={<span className="storage-figure">{figure(used)}</span>}
          />
        )}
        <Row
          lead={<HardDrives size={ICONO.fila} aria-hidden="true" />}
          title={t('En este dispositivo')}
          detail={t('Sin tope: es tu disco.')}
          trail={<span className="storage-figure">{figure(device.data)}</span>}
        />
      </Rows>
      {isSignedIn && cloud.isError && (
        <div className="storage-error">
          <ResultBox
            tone="error"
            action={
              <button type="button" className="button" onClick={retry}>
                {t('Reintentar')}
              </button>
            }
          >
            {t('No se pudo consultar tu espacio en la nube.')}
          </ResultBox>
        </div>
      )}
    </Card>
  );
}
