import { User } from '@phosphor-icons/react';
import { useState } from 'react';
import { t } from '../i18n/translate';

/** First letter of the first word and of the last word, upper-cased; one for a single word. */
export function iniciales(nombre: string): string {
  const words = nombre.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '';
  const first = Array.from(words[0])[0] ?? '';
  const last = words.length > 1 ? (Array.from(words[words.length - 1])[0] ?? '') : '';
  return (first + last).toUpperCase();
}

interface Props {
  nombre: string;
  src: string | null;
  /** md: the sidebar's 34 px; row: 30 px in a dialog's list of people; sm: 26 px in lists. */
  size?: 'sm' | 'row' | 'md';
}

/** A picture, or the initials when it is missing or fails to load, or a person glyph without a name. */
export function Avatar({ nombre, src, size = 'md' }: Props) {
  const [failed, setFailed] = useState<string | null>(null);
  if (src && failed !== src) {
    return (
      <img
        className={`avatar avatar-${size}`}
        src={src}
        alt={nombre ? t('Avatar de {nombre}', { nombre }) : t('Avatar')}
        onError={() => setFailed(src)}
      />
    );
  }
  const letters = iniciales(nombre);
  return (
    <span className={`avatar avatar-${size} avatar-initials`} aria-hidden="true">
      {letters || <User size="1.25em" weight="bold" />}
    </span>
  );
}
