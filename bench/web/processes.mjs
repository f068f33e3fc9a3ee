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

/** User and system CPU ticks (USER_HZ, 100 a second on Linux) of every live process in a group. */
export function groupTicks(pgid) {
  return groupMembers(pgid).reduce((sum, { fields }) => sum + Number(fields[11]) + Number(fields[12]), 0);
}

export const TICKS_PER_SECOND = 100;

/**
 * The ticks of a group by kind of process: "main" for the program, else the engine's --type; the
 * engine forks its renderers from a zygote, whose command line they keep, so a zygote's child is
 * the "renderer".
 */
export function groupTicksByKind(pgid) {
  const members = groupMembers(pgid);
  const typeOf = new Map();
  for (const { pid } of members) {
    try {
      typeOf.set(pid, /(?:^|[\0 ])--type=([^\0 ]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'main');
    } catch {
      typeOf.set(pid, 'main'); // gone while we looked
    }
  }
  const kinds = {};
  for (const { pid, fields } of members) {
    let kind = typeOf.get(pid);
    if (kind === 'zygote' && typeOf.get(Number(fields[1])) === 'zygote') kind = 'renderer';
    kinds[kind] = (kinds[kind] ?? 0) + Number(fields[11]) + Number(fields[12]);
  }
  return kinds;
}

// The web engine's settings the end-to-end harness gives the program, with the flags the program
// adds itself (shell::withProgramEngineFlags).
const PROGRAM_ENGINE = {
  QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --js-flags=--max-semi-space-size=1',
  LIBGL_ALWAYS_SOFTWARE: '1',
  ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
};

// As the program decides for itself: with the engine drawing in software, Qt Quick's OpenGL pass
// over each frame would run on Mesa's software rasteriser, so the program takes Qt Quick's
// software renderer, and a floor on the other path would cost twice as much.
const drawsInSoftware = (flags) => /(^|\s)--disable-gpu(-compositing)?(\s|$)/.test(flags ?? '');

/**
 * The bare window (bench_bare_webview; its header lists `args`) in its own process group, with
 * the program's engine settings and the same Qt Quick drawing path; `env` is added on top (a
 * debugging port, say). Resolves once its page is in: { pgid, startedAt, painted (a promise of
 * the wall-clock time of its first contentful paint), stop() }.
 */
export async function startBareWindow(display, env = {}, args = []) {
  const bin = process.env.CORVULINE_BARE_WEBVIEW || path.join(repoRoot, 'build', 'bench', 'bench_bare_webview');
  const childEnv = { ...process.env, ...PROGRAM_ENGINE, ...env, DISPLAY: display };
  if (drawsInSoftware(childEnv.QTWEBENGINE_CHROMIUM_FLAGS) && !childEnv.QT_QUICK_BACKEND) childEnv.QT_QUICK_BACKEND = 'software';
  const startedAt = performance.timeOrigin + performance.now();
  const proc = spawn(bin, args, { env: childEnv, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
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
