// The activity's title: a field that grows with its text. Enter leaves it; leaving it saves
// the trimmed text when it changed, and an emptied title goes back to the stored one. While
// the field is not being edited it follows the stored title.

import { useLayoutEffect, useRef, useState } from 'react';
import { t } from '../i18n/translate';
import { LIMITS } from '../work/limits';

export function TitleField({ text, onSave }: { text: string; onSave: (text: string) => void }) {
  const [value, setValue] = useState(text);
  const [editing, setEditing] = useState(false);
  const [stored, setStored] = useState(text);
  const field = useRef<HTMLTextAreaElement>(null);
  if (stored !== text) {
    setStored(text);
    if (!editing) setValue(text);
  }

  // Grows (and shrinks) with its text and its width: no inner scroll bar, ever.
  useLayoutEffect(() => {
    const node = field.current;
    if (!node) return;
    const fit = () => {
      node.style.height = 'auto';
      node.style.height = `${node.scrollHeight}px`;
    };
    fit();
    let width = node.clientWidth;
    const observer = new ResizeObserver(() => {
      if (node.clientWidth === width) return;
      width = node.clientWidth;
      fit();
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [value]);

  return (
    <textarea
      ref={field}
      className="detail-title"
      rows={1}
      value={value}
      maxLength={LIMITS.maxNameLength}
      aria-label={t('Título de la actividad')}
      onFocus={() => setEditing(true)}
      onChange={(e) => setValue(e.currentTarget.value.replace(/\n/g, ' '))}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          e.currentTarget.blur();
        }
      }}
      onBlur={() => {
        setEditing(false);
        const trimmed = value.trim();
        if (!trimmed) {
          setValue(text);
          return;
        }
        setValue(trimmed);
        if (trimmed !== text) onSave(trimmed);
      }}
    />
  );
}
