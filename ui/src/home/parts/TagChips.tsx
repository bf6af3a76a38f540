// The first tags of an activity as chips, "+N" for the others (all names on hover), and the
// button that adds tags. Both buttons call `onAdd`, which opens the tag picker.

import { Tag as TagGlyph } from '@phosphor-icons/react';
import { forwardRef, type CSSProperties } from 'react';
import { IconButton } from '../../components/IconButton';
import { Tooltip } from '../../components/Tooltip';
import { ICONO } from '../../components/iconSizes';
import { t } from '../../i18n/translate';
import type { Tag } from '../../work/spaces/api';

export interface TagChipsProps {
  tags: readonly Tag[];
  /** How many chips to draw before "+N"; all of them with Infinity. */
  max?: number;
  onAdd: () => void;
}

/** The root takes a ref, so a tag picker can hang from it (`anchorOnly`). */
export const TagChips = forwardRef<HTMLSpanElement, TagChipsProps>(function TagChips({ tags, max = 2, onAdd }, ref) {
  const shown = tags.slice(0, max);
  const rest = tags.length - shown.length;
  const names = tags.map((tag) => tag.name).join(', ');
  return (
    <span ref={ref} className="chip-tags">
      {shown.map((tag) => (
        <Tooltip key={tag.id} text={tag.name}>
          <span className="chip-tag" style={{ '--item-color': tag.color } as CSSProperties}>
            <span className="chip-tag-dot" aria-hidden="true" />
            <span className="chip-tag-name">{tag.name}</span>
          </span>
        </Tooltip>
      ))}
      {rest > 0 && (
        <Tooltip text={names}>
          <button
            type="button"
            className="chip-more tabular"
            aria-label={`+${rest}: ${names}`}
            onClick={(event) => {
              event.stopPropagation();
              onAdd();
            }}
          >
            +{rest}
          </button>
        </Tooltip>
      )}
      <IconButton
        className="chip-add"
        label={t('Agregar tags')}
        onClick={(event) => {
          event.stopPropagation();
          onAdd();
        }}
      >
        <TagGlyph size={ICONO.fila} aria-hidden="true" />
      </IconButton>
    </span>
  );
});
