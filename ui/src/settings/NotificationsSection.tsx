// The notifications section: whether the desktop lets Pluro notify at all, which alerts show
// on screen on this computer (and, beside them, by e-mail), and a test notification.
// The on-screen switches take effect at once through the page context, which re-arms or
// cancels the native alarms they govern.

import { useEffect, useRef, useState } from 'react';
import { usePageContext } from '../account/PageContext';
import { clave, t } from '../i18n/translate';
import { avisosPermitidos, mostrarAhora, type PreferenciasDeAvisos } from '../prefs/notifications';
import { invoke } from '../bridge';
import { permisoDeAvisos } from '../work/planning/arming';
import { NotificationEmailCell, NotificationEmailNotice } from './NotificationEmailCell';
import { Card, ResultBox, Row, Rows, Switch } from './parts';

const ROWS: readonly {
  kind: keyof PreferenciasDeAvisos;
  title: string;
  detail: string;
  label: string;
}[] = [
  {
    kind: 'pomodoro',
    title: clave('Pomodoro'),
    detail: clave('Al terminar sesión o descanso.'),
    label: clave('Notificación en pantalla de Pomodoro'),
  },
  {
    kind: 'reminders',
    title: clave('Recordatorios'),
    detail: clave('Fecha límite y avisos programados.'),
    label: clave('Notificación en pantalla de Recordatorios'),
  },
  {
    kind: 'taskCreated',
    title: clave('Tarea creada'),
    detail: clave('Confirmación al crear una actividad nueva.'),
    label: clave('Notificación en pantalla al crear tarea'),
  },
];

export function NotificationsSection() {
  const { notifications, setNotifications } = usePageContext();
  const [allowed, setAllowed] = useState<boolean | null>(null);
  const [settingsFailed, setSettingsFailed] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testFailed, setTestFailed] = useState(false);
  const mounted = useRef(true);
  const testButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    mounted.current = true;
    void avisosPermitidos().then((granted) => mounted.current && setAllowed(granted));
    return () => {
      mounted.current = false;
    };
  }, []);

  const openSettings = async () => {
    setSettingsFailed(false);
    try {
      await invoke('open_system_notification_settings');
    } catch (error) {
      console.error('No se pudo abrir Configuración del sistema', error);
      if (mounted.current) setSettingsFailed(true);
    }
  };

  const test = async () => {
    setTesting(true);
    setTestFailed(false);
    const shown = await mostrarAhora(
      'Pluro',
      t('Así se verá el aviso al cambiar de fase el pomodoro.'),
      permisoDeAvisos,
    );
    if (!mounted.current) return;
    setTesting(false);
    setTestFailed(!shown);
    // Disabled while sending, the button lost the focus: it gets it back.
    requestAnimationFrame(() => {
      if (document.activeElement === document.body) testButton.current?.focus();
    });
    // Asking for permission may have changed the answer.
    void avisosPermitidos().then((granted) => mounted.current && setAllowed(granted));
  };

  return (
    <div className="settings-section">
      {allowed === false && (
        <div className="notify-blocked">
          <ResultBox
            tone="warning"
            action={
              <button type="button" className="button button-small" onClick={() => void openSettings()}>
                {t('Abrir Configuración del sistema')}
              </button>
            }
          >
            <strong className="notice-title">{t('Notificaciones del sistema desactivadas')}</strong>
            {t(
              'Tu sistema está bloqueando las notificaciones en pantalla de Pluro, sin importar lo que actives abajo.',
            )}
          </ResultBox>
          {settingsFailed && (
            <ResultBox tone="error">{t('No se pudo abrir Configuración del sistema. Ábrela a mano.')}</ResultBox>
          )}
        </div>
      )}

      <div>
        <Card
          title={t('Qué te avisa')}
          subtitle={t('En pantalla llega a este equipo; por correo lo manda el servidor, aunque tengas Pluro cerrado.')}
          footer={
            <div className="card-actions">
              <button ref={testButton} type="button" className="button" disabled={testing} onClick={() => void test()}>
                {t(testing ? 'Enviando…' : 'Probar notificación')}
              </button>
            </div>
          }
        >
          <div className="notify-columns" aria-hidden="true">
            <span className="notify-cell">{t('En pantalla')}</span>
            <span className="notify-cell">{t('Correo')}</span>
          </div>
          <Rows>
            {ROWS.map((row) => (
              <Row
                key={row.kind}
                title={t(row.title)}
                detail={t(row.detail)}
                trail={
                  <>
                    <span className="notify-cell">
                      <Switch
                        checked={notifications[row.kind]}
                        label={t(row.label)}
                        onCheckedChange={(on) => setNotifications({ ...notifications, [row.kind]: on })}
                      />
                    </span>
                    <span className="notify-cell">
                      <NotificationEmailCell kind={row.kind} />
                    </span>
                  </>
                }
              />
            ))}
          </Rows>
        </Card>
        <NotificationEmailNotice />
        {testFailed && (
          <ResultBox tone="warning">
            {t('Tu equipo no dejó mostrarla. Revisa Configuración del sistema → Notificaciones → Pluro.')}
          </ResultBox>
        )}
      </div>
    </div>
  );
}
