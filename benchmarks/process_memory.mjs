// The memory of a process tree as the benchmarks read it: the anonymous memory of every process,
// from /proc.

import { readFileSync, readdirSync } from 'node:fs';

export function treePids(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      /* gone */
    }
  }
  const out = [];
  const visit = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) visit(c);
  };
  visit(root);
  return out;
}

/** Anonymous memory of one process in MB (0 when it is gone). */
export function anonymousMb(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Anonymous:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
  } catch {
    return 0;
  }
}

/** Anonymous memory of a whole process tree in MB. */
export function treeMb(root) {
  return treePids(root).reduce((sum, pid) => sum + anonymousMb(pid), 0);
}
