// An activity's tags on a row: the first few as chips, "+N" for the rest (all names as
// tooltip), and the button that opens the tag picker (every tag of the space as a toggle).

import * as Popover from '@radix-ui/react-popover';
import { type ReactElement } from 'react';
import { Plus } from '@phosphor-icons/react';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { useArmed } from '../components/useArmed';
import { useOwnedState } from '../components/useOwnedState';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import type { Tag } from '../work/spaces/api';

export function TagChipsSlot({
  task,
  tags,
  max,
  onChange,
}: {
  task: Task;
  tags: Tag[];
  max: number;
  onChange: (ids: string[]) => void;
}) {
  const chosen = task.tags.map((g) => g.id);
  const shown = task.tags.slice(0, max);
  const rest = task.tags.slice(max);
  const toggle = (id: string) => onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  const [open, setOpen] = useOwnedState(task.id, false);
  // Every row has these buttons; the picker mounts the first time one is pressed.
  const { armed, triggerProps } = useArmed('click', () => setOpen(true));
  const trigger = (button: ReactElement) => (armed ? <Popover.Trigger asChild>{button}</Popover.Trigger> : button);
  const chips = (
    <span className="tag-chips">
      {/* Kept by place: a reused row changes the chips' texts and colours, not the chips. */}
      {shown.map((g, place) => (
        <span key={place} className="tag-chip" style={{ borderColor: g.color }}>
          <span className="dot" style={{ background: g.color }} aria-hidden="true" />
          {g.name}
        </span>
      ))}
      {rest.length > 0 && (
        <Tooltip text={task.tags.map((g) => g.name).join(', ')}>
          {trigger(<button type="button" className="tag-more tabular" {...triggerProps}>{`+${rest.length}`}</button>)}
        </Tooltip>
      )}
      <Tooltip text={t('Agregar tags')}>
        {trigger(
          <button type="button" className="tag-add" aria-label={t('Agregar tags')} {...triggerProps}>
            <Plus size={ICONO.chico} aria-hidden="true" />
          </button>,
        )}
      </Tooltip>
    </span>
  );
  if (!armed) return chips;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      {chips}
      <Popover.Portal>
        <Popover.Content className="popover tag-picker" align="start" sideOffset={4} collisionPadding={8}>
          <h3 className="popover-title">{t('Tags de la actividad')}</h3>
          {tags.length === 0 ? (
            <p className="menu-empty">{t('Aún no hay tags. Créalos en “Gestionar”.')}</p>
          ) : (
            <div className="tag-pills" role="group" aria-label={t('Tags de la actividad')}>
              {tags.map((g) => (
                <button
                  key={g.id}
                  type="button"
                  className="tag-pill"
                  aria-pressed={chosen.includes(g.id)}
                  style={
                    chosen.includes(g.id) ? { background: g.color, borderColor: g.color } : { borderColor: g.color }
                  }
                  onClick={() => toggle(g.id)}
                >
                  {g.name}
                </button>
              ))}
            </div>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
