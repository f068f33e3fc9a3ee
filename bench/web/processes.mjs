// The live processes of one process group (a program and the web engine's helpers it started),
// read from /proc, and the bare web view the page benchmarks measure the program beside.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { repoRoot } from '../../tests/e2e/harness.mjs';

/** Each member's pid, command name and the fields of /proc/<pid>/stat after the name. */
export function groupMembers(pgid) {
  const members = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The command name is in parentheses and may hold spaces: the fields start after the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== pgid) continue;
      members.push({ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), fields });
    } catch {
      // Gone while we looked.
    }
  }
  return members;
}

/**
 * The bare window in its own process group, with the web engine's settings the program gets.
 * Resolves once its page is in: { pgid, startedAt, painted (a promise of the wall-clock time of
 * its first animation frame), stop() }.
 */
export async function startBareWindow(display, env) {
  const bin = process.env.CORVULINE_BARE_WEBVIEW || path.join(repoRoot, 'build', 'bench', 'bench_bare_webview');
  const startedAt = performance.timeOrigin + performance.now();
  const proc = spawn(bin, [], {
    env: { ...process.env, ...env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  let paintedAt;
  const painted = new Promise((resolve) => (paintedAt = resolve));
  await new Promise((resolve, reject) => {
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`the bare window exited with ${code}`)));
    readline.createInterface({ input: proc.stdout }).on('line', (line) => {
      if (line === 'loaded') resolve();
      else if (line.startsWith('painted ')) paintedAt(Number(line.slice(8)));
      else reject(new Error(`the bare window's page: ${line}`));
    });
  });
  return {
    pgid: proc.pid,
    startedAt,
    painted,
    stop() {
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
    },
  };
}
