import { describe, expect, it } from 'vitest';
import { layoutFor } from './layout';

describe('layoutFor', () => {
  it.each([
    { width: 1140, collapsed: false, opened: false, sidebar: 'icons', panel: 'overlay' },
    { width: 1140, collapsed: false, opened: true, sidebar: 'full', panel: 'overlay' },
    { width: 1140, collapsed: true, opened: true, sidebar: 'icons', panel: 'overlay' },
    { width: 1400, collapsed: false, opened: false, sidebar: 'full', panel: 'overlay' },
    { width: 1499, collapsed: false, opened: false, sidebar: 'full', panel: 'overlay' },
    { width: 1500, collapsed: false, opened: false, sidebar: 'full', panel: 'column' },
    { width: 1920, collapsed: true, opened: false, sidebar: 'icons', panel: 'column' },
  ] as const)('$width px, collapsed $collapsed, opened here $opened', ({ width, collapsed, opened, sidebar, panel }) => {
    expect(layoutFor(width, collapsed, opened)).toEqual({ sidebar, panel });
  });
});
