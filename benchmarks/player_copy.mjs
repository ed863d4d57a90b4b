// A copy of the player beside a `ui` folder of the benchmark's choice (another build of the page,
// or a bare page), with the run's other folders linked: the player serves whatever `ui` holds.

import { copyFileSync, cpSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

export function playerWithPage(player, uiDir) {
  const bin = mkdtempSync(join(tmpdir(), 'sonvey-bench-page-'));
  const runDir = dirname(player);
  for (const entry of readdirSync(runDir)) {
    if (entry === 'ui' || entry === 'sonveyplayer') continue;
    symlinkSync(join(runDir, entry), join(bin, entry));
  }
  copyFileSync(player, join(bin, 'sonveyplayer'));
  cpSync(uiDir, join(bin, 'ui'), { recursive: true });
  return { exe: join(bin, 'sonveyplayer'), remove: () => rmSync(bin, { recursive: true, force: true }) };
}
