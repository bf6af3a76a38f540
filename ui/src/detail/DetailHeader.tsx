// The detail's header: where the activity lives (its space and block, or for a subtask the
// way back to its parent) and the actions on the frame: pin, panel or window, close.

import * as Dialog from '@radix-ui/react-dialog';
import { ArrowLeft, ArrowsIn, ArrowsOut, CaretRight, PushPin, X } from '@phosphor-icons/react';
import type { CSSProperties } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { BlockPicker } from '../activities/controls/Pickers';
import { useSpaceData } from '../activities/spaceData';
import { t } from '../i18n/translate';
import { useSpaces } from '../activities/SpacesProvider';
import type { Task } from '../work/activities/api';
import { spaceColor } from '../work/spaces/colors';
import type { DetailMode } from './prefs';

const dot = (color: string) => ({ '--dot-color': color }) as CSSProperties;

export interface DetailHeaderProps {
  task: Task;
  parent: Task | null;
  mode: DetailMode;
  onMode: (mode: DetailMode) => void;
  onOpen: (id: string) => void;
}

export function DetailHeader({ task, parent, mode, onMode, onOpen }: DetailHeaderProps) {
  const data = useSpaceData();
  const { spaces } = useSpaces();
  const space = spaces.find((s) => s.id === task.spaceId && s.ownerId === task.ownerId);
  const block = data.blocks.find((b) => b.id === task.blockId) ?? null;

  return (
    <header className="detail-header">
      <div className="detail-path">
        {parent ? (
          <TooltipButton
            className="detail-back"
            tooltip={t('Volver a {texto}', { texto: parent.text })}
            onClick={() => onOpen(parent.id)}
          >
            <ArrowLeft size={ICONO.fila} aria-hidden="true" />
            <span className="detail-path-name">{parent.text}</span>
          </TooltipButton>
        ) : (
          <>
            {space && (
              <span className="detail-space">
                <span className="detail-dot" style={dot(spaceColor(space.id, space.color))} aria-hidden="true" />
                <span className="detail-path-name">{space.name}</span>
              </span>
            )}
            {data.blocks.length > 0 && (
              <>
                <CaretRight className="detail-path-separator" size={ICONO.chico} aria-hidden="true" />
                <BlockPicker
                  blocks={data.blocks}
                  blockId={task.blockId}
                  onChoose={(id) => void data.setTaskBlock(task.id, id)}
                >
                  <TooltipButton className="detail-block" tooltip={t('Mover a otro bloque')}>
                    <span
                      className={`detail-dot ${block ? '' : 'is-none'}`}
                      style={block ? dot(block.color) : undefined}
                      aria-hidden="true"
                    />
                    <span className="detail-path-name">{block ? block.name : t('Sin bloque')}</span>
                  </TooltipButton>
                </BlockPicker>
              </>
            )}
          </>
        )}
      </div>
      <div className="detail-actions">
        <IconButton
          label={t(task.pinned ? 'Quitar de fijadas' : 'Fijar arriba')}
          className={task.pinned ? 'is-active' : ''}
          onClick={() => void data.toggleTaskPinned(task.id)}
        >
          <PushPin size={ICONO.fila} weight={task.pinned ? 'fill' : 'regular'} aria-hidden="true" />
        </IconButton>
        <IconButton
          label={t(mode === 'panel' ? 'Abrir como ventana' : 'Volver al panel lateral')}
          onClick={() => onMode(mode === 'panel' ? 'ventana' : 'panel')}
        >
          {mode === 'panel' ? (
            <ArrowsOut size={ICONO.fila} aria-hidden="true" />
          ) : (
            <ArrowsIn size={ICONO.fila} aria-hidden="true" />
          )}
        </IconButton>
        <Dialog.Close asChild>
          <IconButton label={t('Cerrar detalle')}>
            <X size={ICONO.fila} aria-hidden="true" />
          </IconButton>
        </Dialog.Close>
      </div>
    </header>
  );
}
