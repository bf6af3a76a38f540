// The storage card of the data section: how much room the files attached to activities take
// on this computer. Local files have no limit; the figure is the attachments folder's size.

import { HardDrives } from '@phosphor-icons/react';
import { useEffect, useState } from 'react';
import { useSync } from '../account/SyncProvider';
import { ICONO } from '../components/iconSizes';
import { formatearTamano } from '../i18n/format';
import { t } from '../i18n/translate';
import { attachmentsDiskUsage } from '../platform/api';
import { Card, Row, Rows } from './parts';

export function StorageCard() {
  const { isSignedIn } = useSync();
  // undefined while loading; null when the host could not measure the folder.
  const [local, setLocal] = useState<number | null | undefined>(undefined);

  useEffect(() => {
    let vigente = true;
    attachmentsDiskUsage().then(
      (bytes) => vigente && setLocal(bytes),
      (error: unknown) => {
        console.error('Error midiendo los adjuntos de este equipo', error);
        if (vigente) setLocal(null);
      },
    );
    return () => {
      vigente = false;
    };
  }, []);

  return (
    <Card
      title={t('Almacenamiento')}
      subtitle={t('Lo que ocupan los archivos que adjuntas a tus actividades.')}
      footer={
        isSignedIn
          ? t(
              'Lo que guardas en este dispositivo no tiene límite: es tu disco. Lo sincronizado vive en el servidor de Pluro y se copia a todos tus dispositivos, y ese espacio lo pagamos nosotros — por eso ahí sí hay un tope.',
            )
          : t(
              'Sin cuenta no hay nube: todo lo que adjuntes se queda en este dispositivo, sin límite. Inicia sesión si quieres que tus archivos te sigan a otros equipos.',
            )
      }
    >
      <Rows>
        <Row
          lead={<HardDrives size={ICONO.barra} aria-hidden="true" />}
          title={t('En este dispositivo')}
          detail={t('Sin tope: es tu disco.')}
          trail={<span className="data-figure tabular">{local == null ? '—' : formatearTamano(local)}</span>}
        />
      </Rows>
    </Card>
  );
}
