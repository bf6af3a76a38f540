// The profile section: who the user is to the account (name, notification e-mail, photo).
// The form starts from the stored profile and follows it when a sync brings a new one; a
// chosen photo, like the texts, only takes effect on save.

import { useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { usePageContext } from '../account/PageContext';
import { useSync } from '../account/SyncProvider';
import { Avatar } from '../components/Avatar';
import { t } from '../i18n/translate';
import type { Profile } from '../work/profile/api';
import { LIMITS } from '../work/limits';
import { Card, ResultBox } from './parts';
import { photoAddress, photoProblem } from './photo';

export function ProfileSection() {
  const { profile, saveProfile } = usePageContext();
  const { isSignedIn } = useSync();
  const [draft, setDraft] = useState<Profile>(profile);
  // A stored profile that changes (a save, a sync) becomes the form's values.
  const [shown, setShown] = useState<Profile>(profile);
  if (shown !== profile) {
    setShown(profile);
    setDraft(profile);
  }
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const photoButton = useRef<HTMLButtonElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  // A control that an action disables or removes hands the focus on, so it never drops to the page.
  const keepFocusOn = (target: { current: HTMLElement | null }) =>
    requestAnimationFrame(() => {
      if (document.activeElement === document.body || document.activeElement === null) target.current?.focus();
    });

  const changed = draft.name !== profile.name || draft.email !== profile.email || draft.avatar !== profile.avatar;
  const edit = (next: Partial<Profile>) => {
    setDraft((current) => ({ ...current, ...next }));
    setSaved(false);
    setSaveError(null);
  };

  const onPhoto = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.currentTarget.files?.[0];
    // Emptied at once, so choosing the same file again is a change too.
    event.currentTarget.value = '';
    if (!file) return;
    const problem = photoProblem(file);
    if (problem) {
      setPhotoError(problem);
      return;
    }
    try {
      const avatar = await photoAddress(file);
      setPhotoError(null);
      edit({ avatar });
    } catch (error) {
      console.warn('No se pudo leer la imagen', error);
      setPhotoError('No se pudo leer la imagen.');
    }
  };

  const cancel = () => {
    setDraft(profile);
    setPhotoError(null);
    setSaveError(null);
    keepFocusOn(nameField);
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!changed || saving) return;
    setSaving(true);
    setSaveError(null);
    try {
      await saveProfile(draft);
      setSaved(true);
      keepFocusOn(nameField);
    } catch (error) {
      console.error('No se pudo guardar el perfil', error);
      setSaveError(error instanceof Error ? error.message : String(error));
    } finally {
      setSaving(false);
    }
  };

  const name = profile.name.trim();
  const email = profile.email.trim();
  return (
    <div className="settings-section">
      <Card>
        <div className="profile-identity">
          <span className="profile-avatar">
            <Avatar nombre={name} src={draft.avatar} />
          </span>
          <div className="profile-identity-texts">
            <p className="profile-identity-name">{name || t('Sin nombre')}</p>
            {email && <p className="profile-identity-email">{email}</p>}
            <div className="profile-photo-actions">
              <button
                ref={photoButton}
                type="button"
                className="button button-small"
                onClick={() => chooser.current?.click()}
              >
                {t(draft.avatar ? 'Cambiar foto' : 'Subir foto')}
              </button>
              {draft.avatar && (
                <button
                  type="button"
                  className="button button-ghost button-small"
                  onClick={() => {
                    edit({ avatar: null });
                    setPhotoError(null);
                    keepFocusOn(photoButton);
                  }}
                >
                  {t('Quitar')}
                </button>
              )}
              <input
                ref={chooser}
                className="visually-hidden"
                type="file"
                accept="image/*"
                tabIndex={-1}
                aria-hidden="true"
                onChange={(event) => void onPhoto(event)}
              />
            </div>
          </div>
        </div>
        {photoError && (
          <div className="profile-photo-error">
            <ResultBox tone="error">{t(photoError)}</ResultBox>
          </div>
        )}
      </Card>

      <form onSubmit={(event) => void save(event)} noValidate>
        <Card
          title={t('Información personal')}
          subtitle={t('Se sincroniza con tus dispositivos. El correo es a donde Pluro te manda los avisos.')}
          footer={
            <div className="card-actions">
              {saved && !changed && (
                <span className="saved-note" role="status">
                  {t('Guardado')}
                </span>
              )}
              <button type="button" className="button" disabled={!changed || saving} onClick={cancel}>
                {t('Cancelar')}
              </button>
              <button type="submit" className="button button-primary" disabled={!changed || saving}>
                {t('Guardar cambios')}
              </button>
            </div>
          }
        >
          <div className="card-body profile-fields">
            <label className="field">
              <span className="field-label">{t('Nombre')}</span>
              <input
                ref={nameField}
                className="text-input"
                value={draft.name}
                placeholder={t('Tu nombre')}
                autoComplete="name"
                maxLength={LIMITS.maxNameLength}
                onChange={(event) => edit({ name: event.target.value })}
              />
            </label>
            <label className="field">
              <span className="field-label">{t('Correo')}</span>
              <input
                className="text-input"
                type="email"
                value={draft.email}
                autoComplete="email"
                spellCheck={false}
                autoCapitalize="off"
                maxLength={LIMITS.maxNameLength}
                onChange={(event) => edit({ email: event.target.value })}
              />
            </label>
            {saveError && <ResultBox tone="error">{t(saveError)}</ResultBox>}
          </div>
        </Card>
      </form>

      {!isSignedIn && (
        <Card
          title={t('Sin cuenta')}
          subtitle={t('Todo se guarda solo en este equipo')}
          action={
            <Link className="button" to="/configuracion/cuenta">
              {t('Ver cuenta')}
            </Link>
          }
        />
      )}
    </div>
  );
}
