// The mail server section: which sender the reminders use (when both are possible), the
// account's own SMTP server (saved encrypted on the service, tested by a real message to the
// user's own address) and the footer about where the password lives. It shows this computer's
// mirror first, then the service's record, and loads again after every sync that changed data.

import { Check } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { ConfirmDialog } from '../components/Dialog';
import { ICONO } from '../components/iconSizes';
import { Spinner } from '../components/Spinner';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import { afterSync } from '../lib/notifiers';
import { textoDeError } from '../account/errors';
import { useEmailCapabilityHolder } from '../account/emailCapability';
import { useSync } from '../account/SyncProvider';
import { Card, ResultBox, Row, Rows } from './parts';
import {
  DEFAULT_MAIL_CONFIG,
  canSave,
  canTest,
  fieldsToSave,
  formOf,
  hasUnsavedChanges,
  withSecurity,
  type MailForm,
} from './mailForm';
import type { MailConfig, MailSecurity } from '../work/session/mail';
import '../styles/attendance.css';
import '../styles/mail.css';

const SECURITIES: readonly { value: MailSecurity; label: string }[] = [
  { value: 'ssl', label: 'SSL/TLS (puerto 465)' },
  { value: 'starttls', label: 'STARTTLS (puerto 587)' },
  { value: 'none', label: 'Sin cifrado' },
];

/** Inputs of addresses and logins: no capitals, corrections or spelling marks. */
const PLAIN = { autoCapitalize: 'off', autoCorrect: 'off', spellCheck: false } as const;

export function MailSection() {
  const { isSignedIn } = useSync();
  const { capacidad, elegirTransporte, recargar } = useEmailCapabilityHolder();
  // The record loaded and the form over it, changed together.
  const [{ loaded, form }, setShown] = useState<{ loaded: MailConfig; form: MailForm }>(() => ({
    loaded: DEFAULT_MAIL_CONFIG,
    form: formOf(DEFAULT_MAIL_CONFIG),
  }));
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [test, setTest] = useState<{ ok: boolean; message: string } | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [chooseError, setChooseError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const deleteButton = useRef<HTMLButtonElement>(null);
  const hostInput = useRef<HTMLInputElement>(null);

  // A record replaces the form, unless it comes from a load that answered while the user had
  // unsaved changes (the service after the mirror, a sync): the typing then stays over it.
  const show = useCallback((config: MailConfig | null, force = false) => {
    const record = config ?? DEFAULT_MAIL_CONFIG;
    setShown((shown) => ({
      loaded: record,
      form: force || !hasUnsavedChanges(shown.form, shown.loaded) ? formOf(record) : shown.form,
    }));
  }, []);

  // The mirror first (what this computer knows offline), then the service's record; a failed
  // request keeps the mirror.
  const load = useCallback(() => {
    let live = true;
    void invoke('mailConfig').then(
      (mirror) => live && mirror && show(mirror),
      () => undefined,
    );
    if (isSignedIn) {
      void invoke('fetchMailConfig').then(
        (record) => live && show(record),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [isSignedIn, show]);
  useEffect(() => load(), [load]);
  useEffect(() => afterSync.subscribe(() => void load()), [load]);

  const edit = (next: MailForm) => {
    setShown((shown) => ({ ...shown, form: next }));
    setSaved(false);
    setError(null);
    setTest(null);
  };
  const field = (name: keyof MailForm) => (e: { currentTarget: { value: string } }) =>
    edit({ ...form, [name]: e.currentTarget.value });

  const unsaved = hasUnsavedChanges(form, loaded);
  const saveOpen = canSave(form, loaded, { saving, signedIn: isSignedIn });
  const testOpen = canTest(form, loaded, testing);

  const save = async () => {
    if (!saveOpen) return;
    setSaving(true);
    setError(null);
    try {
      const record = await invoke('saveMailConfig', fieldsToSave(form));
      show(record, true);
      setSaved(true);
      recargar();
    } catch (e) {
      setError(textoDeError(e));
    } finally {
      setSaving(false);
    }
  };

  const runTest = async () => {
    if (!testOpen) return;
    setTesting(true);
    setTest(null);
    setSaved(false);
    setError(null);
    try {
      const outcome = await invoke('testMailConfig');
      setTest({ ok: outcome.success, message: outcome.message });
      if (outcome.config) show(outcome.config, true);
      recargar();
    } catch (e) {
      setTest({ ok: false, message: textoDeError(e) });
    } finally {
      setTesting(false);
    }
  };

  const remove = async () => {
    try {
      await invoke('deleteMailConfig');
    } catch (e) {
      setError(textoDeError(e));
      throw e;
    }
    show(null, true);
    setSaved(false);
    setTest(null);
    recargar();
  };

  const choose = async (managed: boolean) => {
    if (choosing || managed === capacidad.preferManaged) return;
    setChoosing(true);
    setChooseError(null);
    try {
      await elegirTransporte(managed ? 'managed' : 'smtp');
    } catch (e) {
      setChooseError(textoDeError(e));
    } finally {
      setChoosing(false);
    }
  };

  const state = loaded.isVerified ? (
    <span className="pill mail-state is-tested">
      <Check size={ICONO.chico} weight="bold" aria-hidden="true" />
      {t('Probada')}
    </span>
  ) : loaded.hasPassword ? (
    <span className="pill mail-state">{t('Sin probar')}</span>
  ) : undefined;

  return (
    <>
      {!isSignedIn && (
        <ResultBox tone="info">
          {t(
            'La configuración se guarda cifrada en el servidor, así que hace falta iniciar sesión para poder guardarla.',
          )}
        </ResultBox>
      )}

      {capacidad.canChoose && (
        <Card title={t('¿Con qué se envían tus recordatorios?')}>
          <Rows label={t('¿Con qué se envían tus recordatorios?')}>
            <Row
              title={t('Mi servidor')}
              detail={t('Salen desde tu dirección, por el SMTP de abajo. Tiene que estar probado.')}
              pressed={!capacidad.preferManaged}
              disabled={choosing}
              onClick={() => void choose(false)}
              trail={!capacidad.preferManaged ? <Check size={ICONO.fila} weight="bold" aria-hidden="true" /> : null}
            />
            <Row
              title={t('Envío de Pluro')}
              detail={t('Los manda Pluro por ti. Tu configuración se queda guardada por si quieres volver.')}
              pressed={capacidad.preferManaged}
              disabled={choosing}
              onClick={() => void choose(true)}
              trail={capacidad.preferManaged ? <Check size={ICONO.fila} weight="bold" aria-hidden="true" /> : null}
            />
          </Rows>
        </Card>
      )}
      {chooseError && <ResultBox tone="error">{chooseError}</ResultBox>}
      {capacidad.canChoose && !capacidad.preferManaged && capacidad.reason === 'SMTP_NOT_VERIFIED' && (
        <ResultBox tone="warning">
          {t(
            'Tu servidor está sin probar, así que ahora mismo no saldría ningún recordatorio. Pruébalo abajo o usa el envío de Pluro.',
          )}
        </ResultBox>
      )}

      <Card
        title={t('Servidor SMTP')}
        subtitle={t('Los datos de tu proveedor de correo para enviar desde la app.')}
        action={state}
        footer={
          <div className="card-actions">
            {saved && !unsaved && (
              <span className="saved-note" role="status">
                {t('Guardado')}
              </span>
            )}
            {loaded.hasPassword && (
              <button
                ref={deleteButton}
                type="button"
                className="button button-danger"
                onClick={() => setConfirming(true)}
              >
                {t('Borrar')}
              </button>
            )}
            <Tooltip text={t(unsaved ? 'Guarda los cambios antes de probar' : 'Envía un correo a tu propia dirección')}>
              <button type="button" className="button" disabled={!testOpen} onClick={() => void runTest()}>
                {testing && <Spinner />}
                {t(testing ? 'Enviando…' : 'Probar')}
              </button>
            </Tooltip>
            <button
              type="submit"
              form="mail-form"
              className="button button-primary"
              disabled={!saveOpen}
              aria-busy={saving}
            >
              {saving && <Spinner />}
              {t(saving ? 'Guardando…' : 'Guardar')}
            </button>
          </div>
        }
      >
        <form
          id="mail-form"
          className="card-body mail-fields"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <label className="field field-wide">
            <span className="field-label">{t('Servidor (host)')}</span>
            <input
              ref={hostInput}
              className="text-input"
              value={form.host}
              placeholder="smtp.example.com"
              onChange={field('host')}
              {...PLAIN}
            />
          </label>
          <label className="field">
            <span className="field-label">{t('Puerto')}</span>
            <input
              className="text-input"
              type="number"
              min={1}
              max={65535}
              inputMode="numeric"
              value={form.port}
              placeholder="587"
              onChange={field('port')}
              {...PLAIN}
            />
          </label>
          <label className="field">
            <span className="field-label">{t('Seguridad')}</span>
            <select
              className="text-input"
              value={form.security}
              onChange={(e) => edit(withSecurity(form, e.currentTarget.value as MailSecurity))}
            >
              {SECURITIES.map((s) => (
                <option key={s.value} value={s.value}>
                  {t(s.label)}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">{t('Usuario')}</span>
            <input
              className="text-input"
              value={form.username}
              placeholder="tu@example.com"
              autoComplete="username"
              onChange={field('username')}
              {...PLAIN}
            />
          </label>
          <label className="field">
            <span className="field-label">{t('Contraseña')}</span>
            <input
              className="text-input"
              type="password"
              value={form.password}
              autoComplete="new-password"
              placeholder={loaded.hasPassword ? t('••••••••  (guardada)') : t('Contraseña o app password')}
              aria-describedby={loaded.hasPassword ? 'mail-password-hint' : undefined}
              onChange={field('password')}
              {...PLAIN}
            />
            {loaded.hasPassword && (
              <span className="field-hint" id="mail-password-hint">
                {t('Déjala vacía para conservar la que ya está guardada.')}
              </span>
            )}
          </label>
          <h3 className="mail-group-title">{t('Remitente')}</h3>
          <label className="field">
            <span className="field-label">{t('Nombre')}</span>
            <input className="text-input" value={form.fromName} placeholder="Pluro" onChange={field('fromName')} />
          </label>
          <label className="field">
            <span className="field-label">{t('Correo')}</span>
            <input
              className="text-input"
              type="email"
              value={form.fromEmail}
              placeholder="tu@example.com"
              onChange={field('fromEmail')}
              {...PLAIN}
            />
          </label>
        </form>
      </Card>
      {error && <ResultBox tone="error">{error}</ResultBox>}
      {test && <ResultBox tone={test.ok ? 'success' : 'error'}>{test.message}</ResultBox>}
      <p className="mail-footnote">
        {t(
          'Tu contraseña se cifra antes de guardarse en el servidor, y el correo se envía desde ahí: no queda en este equipo.',
        )}
      </p>

      <ConfirmDialog
        open={confirming}
        onOpenChange={(open) => {
          setConfirming(open);
          // Focus goes back to "Borrar", or to the emptied form once the record is gone.
          if (!open) setTimeout(() => (deleteButton.current ?? hostInput.current)?.focus(), 0);
        }}
        title={t('¿Borrar la configuración de correo del servidor?')}
        confirmLabel={t('Borrar')}
        danger
        onConfirm={remove}
      >
        {t(
          'Se borran el servidor, el usuario y la contraseña guardados. Los recordatorios por correo dejarán de salir por él.',
        )}
      </ConfirmDialog>
    </>
  );
}
