import { describe, expect, it } from 'vitest';
import { placeTooltip } from './Tooltip';

const viewport = { width: 1000, height: 800 };
const size = { width: 100, height: 30 };
const at = (top: number, left: number, h = 20, w = 40) => ({ top, bottom: top + h, left, right: left + w });

describe('where a tooltip goes', () => {
  it.each([
    // anchor, asked side, expected placement
    ['above, centred', at(400, 480), 'top', { top: 400 - 6 - 30, left: 450 }],
    ['below when no room above', at(10, 480), 'top', { top: 36, left: 450 }],
    ['above when no room below', at(770, 480), 'bottom', { top: 770 - 36, left: 450 }],
    ['kept 8 px inside the left edge', at(400, 0), 'top', { top: 364, left: 8 }],
    ['kept 8 px inside the right edge', at(400, 980), 'top', { top: 364, left: 1000 - 8 - 100 }],
    ['right of the anchor', at(400, 480), 'right', { top: 395, left: 526 }],
    ['left when no room on the right', at(400, 950), 'right', { top: 395, left: 950 - 6 - 100 }],
  ] as const)('%s', (_, anchor, side, expected) => {
    expect(placeTooltip(anchor, size, viewport, side)).toEqual(expected);
  });
});
