// The reminders of an activity with a due date: the current ones (each removable), the
// channel new ones go to, the lead-time presets not yet present on that channel, a custom
// lead time, and hints on where reminders count from and how each channel reaches the user.
// E-mail is offered only when the service allows it; otherwise the desktop channel is forced
// and the reason is shown.

import { Bell, Envelope, X } from '@phosphor-icons/react';
import { useId, useState, type FormEvent } from 'react';
import { IconButton } from '../../components/IconButton';
import { ICONO } from '../../components/iconSizes';
import { Tooltip } from '../../components/Tooltip';
import { formatearFecha } from '../../i18n/format';
import { t } from '../../i18n/translate';
import type { Reminder, ReminderChannel, ReminderUnit } from '../../work/planning/api';
import { etiquetaDeAviso } from '../../work/planning/arming';
import { moveBetweenChoices } from './Choice';
import {
  capabilityText,
  channelHint,
  clampReminderAmount,
  CUSTOM_REMINDER_START,
  leadLabel,
  presetsToOffer,
  REMINDER_MAX,
  REMINDER_UNITS,
  reminderAnchorHint,
  reminderKey,
  unitName,
} from './editorRules';
import type { EmailCapability } from '../../account/emailCapability';

export interface ReminderEditorProps {
  dueAt: number;
  reminders: readonly Reminder[];
  capability: EmailCapability;
  onAdd: (amount: number, unit: ReminderUnit, channel: ReminderChannel) => void;
  onRemove: (reminder: Reminder) => void;
}

export function ReminderEditor({ dueAt, reminders, capability, onAdd, onRemove }: ReminderEditorProps) {
  const [chosenChannel, setChannel] = useState<ReminderChannel>('native');
  const channel: ReminderChannel = capability.allowed ? chosenChannel : 'native';
  const [custom, setCustom] = useState(false);
  const [amount, setAmount] = useState(String(CUSTOM_REMINDER_START.amount));
  const [unit, setUnit] = useState<ReminderUnit>(CUSTOM_REMINDER_START.unit);
  const id = useId();
  const presets = presetsToOffer(reminders, channel);
  const emailBlocked = capability.allowed ? null : capabilityText(capability.reason);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const n = clampReminderAmount(amount, unit);
    setAmount(String(Math.max(1, n)));
    if (n > 0) onAdd(n, unit, channel);
  };

  return (
    <div className="reminder-editor">
      {reminders.length > 0 && (
        <ul className="reminder-list">
          {reminders.map((r) => {
            const label = etiquetaDeAviso(r.leadAmount, r.leadUnit);
            const email = r.channel === 'email';
            const glyph = email ? t('Por correo') : t('Notificación de escritorio');
            return (
              <li key={reminderKey(r)} className="reminder-item">
                <Tooltip text={glyph}>
                  <span className="reminder-glyph" role="img" aria-label={glyph}>
                    {email ? (
                      <Envelope size={ICONO.fila} aria-hidden="true" />
                    ) : (
                      <Bell size={ICONO.fila} aria-hidden="true" />
                    )}
                  </span>
                </Tooltip>
                <span className="reminder-text">
                  <span className="reminder-label">{label}</span>
                  {r.remindAt !== null && (
                    <span className="reminder-when tabular">
                      {formatearFecha(r.remindAt, {
                        day: 'numeric',
                        month: 'short',
                        hour: '2-digit',
                        minute: '2-digit',
                      })}
                    </span>
                  )}
                </span>
                <IconButton
                  className="reminder-remove"
                  label={t('Quitar recordatorio {aviso} {canal}', {
                    aviso: label,
                    canal: email ? t('por correo') : t('por notificación'),
                  })}
                  tooltip={t('Quitar recordatorio')}
                  onClick={() => onRemove(r)}
                >
                  <X size={ICONO.fila} aria-hidden="true" />
                </IconButton>
              </li>
            );
          })}
        </ul>
      )}

      <div className="editor-field">
        <span className="editor-label" id={`${id}-channel`}>
          {t('Cómo avisar')}
        </span>
        <div className="segmented reminder-channel" role="radiogroup" aria-labelledby={`${id}-channel`}>
          <button
            type="button"
            role="radio"
            className="segment"
            aria-checked={channel === 'native'}
            onClick={() => setChannel('native')}
          >
            <Bell size={ICONO.fila} aria-hidden="true" />
            {t('Notificación')}
          </button>
          <Tooltip text={emailBlocked}>
            <button
              type="button"
              role="radio"
              className="segment"
              aria-checked={channel === 'email'}
              // Still focusable and hoverable, so the reason can be read.
              aria-disabled={emailBlocked !== null}
              onClick={() => emailBlocked === null && setChannel('email')}
            >
              <Envelope size={ICONO.fila} aria-hidden="true" />
              {t('Correo')}
            </button>
          </Tooltip>
        </div>
      </div>

      {presets.length > 0 && (
        <div className="reminder-presets" role="group" aria-label={t('Recordatorios')} onKeyDown={moveBetweenChoices}>
          {presets.map((p) => (
            <button
              key={`${p.amount}:${p.unit}`}
              type="button"
              className="reminder-preset"
              data-choice=""
              onClick={() => onAdd(p.amount, p.unit, channel)}
            >
              {leadLabel(p)}
            </button>
          ))}
        </div>
      )}

      <button
        type="button"
        className="button button-ghost button-small editor-toggle"
        aria-expanded={custom}
        aria-controls={`${id}-custom`}
        onClick={() => setCustom((open) => !open)}
      >
        {t('Personalizado')}
      </button>
      {custom && (
        <form id={`${id}-custom`} className="editor-custom" onSubmit={submit}>
          <label className="editor-custom-field">
            <span className="editor-label">{t('Cantidad')}</span>
            <input
              type="number"
              inputMode="numeric"
              className="editor-number tabular"
              min={1}
              max={REMINDER_MAX[unit]}
              value={amount}
              onChange={(e) => setAmount(e.currentTarget.value)}
              onBlur={() => setAmount(String(Math.max(1, clampReminderAmount(amount, unit))))}
            />
          </label>
          <label className="editor-custom-field">
            <span className="editor-label">{t('Unidad')}</span>
            <select
              className="editor-select"
              value={unit}
              onChange={(e) => {
                const next = e.currentTarget.value as ReminderUnit;
                setUnit(next);
                // A smaller unit limit applies at once to the amount already typed.
                if (Number(amount) > REMINDER_MAX[next]) setAmount(String(REMINDER_MAX[next]));
              }}
            >
              {REMINDER_UNITS.map((u) => (
                <option key={u} value={u}>
                  {unitName(u, clampReminderAmount(amount, u))}
                </option>
              ))}
            </select>
          </label>
          <button type="submit" className="button button-primary button-small">
            {t('Añadir')}
          </button>
        </form>
      )}

      <div className="editor-hints">
        <p className="editor-hint">{reminderAnchorHint(dueAt)}</p>
        <p className="editor-hint">{channelHint(capability, channel)}</p>
        {emailBlocked && <p className="editor-hint">{emailBlocked}</p>}
      </div>
    </div>
  );
}
