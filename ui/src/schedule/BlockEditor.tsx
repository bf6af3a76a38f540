// The block editor: name, slots (weekday, from, to), colour and icon, saved in one step by
// the core, which checks everything again. Escape or "Cerrar" leaves without saving.

import * as Dialog from '@radix-ui/react-dialog';
import { TimeInput } from '../components/TimeInput';
import { Check, Plus, Trash, X } from '@phosphor-icons/react';
import { useState } from 'react';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { SPACE_ICON_GLYPHS } from '../components/spaceIcons';
import { nombresDeDias } from '../i18n/format';
import { t } from '../i18n/translate';
import { borrarBloque, saveScheduleBlock, type ScheduleBlock } from '../work/schedule/api';
import { SPACE_ICONS, type SpaceIcon } from '../work/spaces/api';
import { autoColor, PALETTE } from '../work/spaces/colors';
import { compacto } from '../workday/attendance';
import {
  colorDeBloque,
  errorDeFranjas,
  minutosDeTexto,
  nuevaFranja,
  textoDeMinutos,
  type Franja,
} from '../workday/schedule';

interface Fila extends Franja {
  /** The stored slot's id; absent for a new row. */
  id?: string;
  /** A key for React, stable while the row lives. */
  clave: string;
}

let siguiente = 0;
const claveNueva = () => `f${++siguiente}`;

interface Props {
  /** The block to edit, or null for a new one. */
  block: ScheduleBlock | null;
  onClose: () => void;
}

export function BlockEditor({ block, onClose }: Props) {
  const [nombre, setNombre] = useState(block?.name ?? '');
  const [color, setColor] = useState<string | null>(block?.color ?? null);
  const [icono, setIcono] = useState<string | null>(block?.icon ?? null);
  const [filas, setFilas] = useState<Fila[]>(() =>
    block
      ? block.slots.map((s) => ({ ...s, clave: s.id }))
      : [{ day: 0, startMinute: 9 * 60, endMinute: 13 * 60, clave: claveNueva() }],
  );
  const [guardando, setGuardando] = useState(false);
  const [fallo, setFallo] = useState<string | null>(null);
  const cortos = nombresDeDias('short');
  const largos = nombresDeDias('long');
  const error = errorDeFranjas(filas);
  const pintado = colorDeBloque(block?.id, color);
  const semanal = filas.reduce((sum, f) => sum + Math.max(0, f.endMinute - f.startMinute) * 60_000, 0);
  const puedeGuardar = !guardando && nombre.trim() !== '' && error === null;

  const cambiar = (clave: string, cambio: Partial<Franja>) =>
    setFilas((lista) => lista.map((f) => (f.clave === clave ? { ...f, ...cambio } : f)));

  const guardar = async () => {
    if (!puedeGuardar) return;
    setGuardando(true);
    setFallo(null);
    try {
      await saveScheduleBlock({
        id: block?.id ?? null,
        name: nombre,
        color,
        icon: icono,
        slots: filas.map(({ id, day, startMinute, endMinute }) => ({ id: id ?? null, day, startMinute, endMinute })),
      });
      onClose();
    } catch (e) {
      setFallo(e instanceof Error ? e.message : String(e));
      setGuardando(false);
    }
  };

  const eliminar = async () => {
    if (!block) return;
    setGuardando(true);
    try {
      await borrarBloque(block.id);
      onClose();
    } catch (e) {
      setFallo(e instanceof Error ? e.message : String(e));
      setGuardando(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(abierto) => !abierto && !guardando && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog block-editor" aria-describedby={undefined}>
          <header className="block-editor-head">
            <Dialog.Title className="dialog-title">{t(block ? 'Editar bloque' : 'Nuevo bloque')}</Dialog.Title>
            <Dialog.Close asChild>
              <IconButton label={t('Cerrar')}>
                <X size={ICONO.fila} aria-hidden="true" />
              </IconButton>
            </Dialog.Close>
          </header>
          <form
            className="block-editor-body"
            onSubmit={(e) => {
              e.preventDefault();
              void guardar();
            }}
          >
            <label className="field">
              <span className="field-label">{t('Nombre')}</span>
              <input
                className="text-input"
                value={nombre}
                maxLength={60}
                placeholder={t('Gimnasio, Escuela, Trabajo…')}
                onChange={(e) => setNombre(e.target.value)}
              />
            </label>
            <fieldset className="field">
              <legend className="field-label">{t('Horario')}</legend>
              <ul className="slot-rows">
                {filas.map((f) => (
                  <li key={f.clave} className="slot-row">
                    <select
                      className="text-input slot-day"
                      aria-label={t('Día')}
                      value={f.day}
                      onChange={(e) => cambiar(f.clave, { day: Number(e.target.value) })}
                    >
                      {cortos.map((nombreDia, i) => (
                        <option key={i} value={i}>
                          {nombreDia}
                        </option>
                      ))}
                    </select>
                    <label className="slot-time">
                      <span>{t('Desde')}</span>
                      <TimeInput
                        className="text-input tabular"
                        step={300}
                        value={textoDeMinutos(f.startMinute)}
                        onValue={(value) => {
                          const m = minutosDeTexto(value);
                          if (m !== null) cambiar(f.clave, { startMinute: m });
                        }}
                      />
                    </label>
                    <label className="slot-time">
                      <span>{t('Hasta')}</span>
                      <TimeInput
                        className="text-input tabular"
                        step={300}
                        value={textoDeMinutos(Math.min(f.endMinute, 23 * 60 + 59))}
                        onValue={(value) => {
                          const m = minutosDeTexto(value);
                          if (m !== null) cambiar(f.clave, { endMinute: m });
                        }}
                      />
                    </label>
                    <IconButton
                      label={t('Quitar la franja del {dia}', { dia: largos[f.day] })}
                      onClick={() => setFilas((lista) => lista.filter((x) => x.clave !== f.clave))}
                    >
                      <Trash size={ICONO.fila} aria-hidden="true" />
                    </IconButton>
                  </li>
                ))}
              </ul>
              <button
                type="button"
                className="button button-ghost button-small slot-add"
                onClick={() => setFilas((lista) => [...lista, { ...nuevaFranja(lista), clave: claveNueva() }])}
              >
                <Plus size={ICONO.fila} aria-hidden="true" />
                {t('Añadir franja')}
              </button>
              <p className="field-hint">
                {filas.length === 0
                  ? t('Sin franjas, el bloque no se pinta en la semana ni cuenta en la comparación.')
                  : t('{horas} a la semana', { horas: compacto(semanal) })}
              </p>
              {error && (
                <p className="dialog-error" role="alert">
                  {t(error)}
                </p>
              )}
            </fieldset>
            <fieldset className="field">
              <legend className="field-label">{t('Color')}</legend>
              <div className="swatch-grid block-swatches">
                <button
                  type="button"
                  className="swatch"
                  style={{ background: block ? autoColor(block.id) : autoColor('nuevo') }}
                  aria-label={t('Automático')}
                  title={t('Automático')}
                  aria-pressed={color === null}
                  onClick={() => setColor(null)}
                >
                  {color === null ? <Check size={ICONO.fila} weight="bold" aria-hidden="true" /> : 'A'}
                </button>
                {PALETTE.map((c) => (
                  <button
                    key={c}
                    type="button"
                    className="swatch"
                    style={{ background: c }}
                    aria-label={c}
                    aria-pressed={color === c}
                    onClick={() => setColor(c)}
                  >
                    {color === c && <Check size={ICONO.fila} weight="bold" aria-hidden="true" />}
                  </button>
                ))}
              </div>
            </fieldset>
            <fieldset className="field">
              <legend className="field-label">{t('Icono')}</legend>
              <div className="icon-grid block-icons">
                <button
                  type="button"
                  className="icon-choice"
                  aria-label={t('Sin icono')}
                  title={t('Sin icono')}
                  aria-pressed={icono === null}
                  onClick={() => setIcono(null)}
                >
                  —
                </button>
                {SPACE_ICONS.map((name: SpaceIcon) => {
                  const Glyph = SPACE_ICON_GLYPHS[name];
                  return (
                    <button
                      key={name}
                      type="button"
                      className="icon-choice"
                      aria-label={name}
                      title={name}
                      aria-pressed={icono === name}
                      style={{ color: pintado }}
                      onClick={() => setIcono(name)}
                    >
                      <Glyph size={ICONO.fila} aria-hidden="true" />
                    </button>
                  );
                })}
              </div>
            </fieldset>
            {fallo && (
              <p className="dialog-error" role="alert">
                {t(fallo)}
              </p>
            )}
            <footer className="dialog-actions">
              {block && (
                <button
                  type="button"
                  className="button button-danger block-delete"
                  disabled={guardando}
                  onClick={() => void eliminar()}
                >
                  {t('Eliminar')}
                </button>
              )}
              <button type="submit" className="button button-primary" disabled={!puedeGuardar}>
                {t(block ? 'Guardar' : 'Crear bloque')}
              </button>
            </footer>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
