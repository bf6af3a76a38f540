import type { Space } from '../work/spaces/api';
import { spaceColor } from '../work/spaces/colors';
import { SPACE_ICON_GLYPHS } from './spaceIcons';

/** A space's mark: its icon, or the first letter of its name, on the space's colour. */
export function SpaceMark({ space }: { space: Pick<Space, 'id' | 'name' | 'icon' | 'color'> }) {
  const Glyph = space.icon ? SPACE_ICON_GLYPHS[space.icon] : undefined;
  const letter = Array.from(space.name.trim())[0]?.toUpperCase() ?? '';
  return (
    <span className="space-mark" aria-hidden="true" style={{ background: spaceColor(space.id, space.color) }}>
      {Glyph ? <Glyph size="1.25em" weight="bold" /> : letter}
    </span>
  );
}
