// The sounds section: the master switch and the two kinds of cue under it, each playing its
// sound when turned on, a test button, and the way to the ambient sounds of the focus page.
// While the master switch is off the two kinds show off and cannot be changed; their own
// stored values stay as they were and come back with it.

import { useNavigate } from 'react-router-dom';
import { usePageContext } from '../account/PageContext';
import { clave, t } from '../i18n/translate';
import { playCategoryCue, playSample, type SoundSettings } from '../sound/sound';
import { Card, Row, Rows, Switch } from './parts';

export function SoundsSection() {
  const { sound, setSound } = usePageContext();
  const navigate = useNavigate();

  const set = (member: 'enabled' | 'pomodoro' | 'tasks', on: boolean) => {
    const next: SoundSettings = { ...sound, [member]: on };
    setSound(next);
    if (!on) return;
    if (member === 'pomodoro') playCategoryCue('pomodoro', 'success');
    else if (member === 'tasks') playCategoryCue('tasks', 'chime');
    else playSample('chime');
  };

  const rows = [
    { member: 'enabled', title: clave('Sonidos de la app'), detail: clave('Interruptor general: apaga todo.') },
    { member: 'pomodoro', title: clave('Pomodoro'), detail: clave('Al terminar una fase y pasar a la siguiente.') },
    { member: 'tasks', title: clave('Actividades'), detail: clave('Al guardar una actividad nueva o editada.') },
  ] as const;

  return (
    <div className="settings-section">
      <Card
        title={t('Avisos sonoros')}
        subtitle={t('Puedes apagarlos todos o silenciar solo una parte. Al activar una opción escucharás su sonido.')}
        footer={
          <div className="card-actions">
            <button type="button" className="button" disabled={!sound.enabled} onClick={() => playSample('chime')}>
              {t('Probar sonido')}
            </button>
          </div>
        }
      >
        <Rows>
          {rows.map(({ member, title, detail }) => {
            const dependent = member !== 'enabled';
            const off = dependent && !sound.enabled;
            return (
              <Row
                key={member}
                className={off ? 'is-disabled' : undefined}
                title={t(title)}
                detail={t(detail)}
                trail={
                  <Switch
                    checked={off ? false : sound[member]}
                    disabled={off}
                    label={t(title)}
                    onCheckedChange={(on) => set(member, on)}
                  />
                }
              />
            );
          })}
        </Rows>
      </Card>

      <Card>
        <Rows>
          <Row
            title={t('Sonido de fondo')}
            detail={t(
              'El tictac, la lluvia y demás se eligen en el pomodoro, justo cuando te sientas a trabajar. El interruptor general también los apaga.',
            )}
            trail={
              <button type="button" className="button" onClick={() => navigate('/focus')}>
                {t('Ir a Focus')}
              </button>
            }
          />
        </Rows>
      </Card>
    </div>
  );
}
