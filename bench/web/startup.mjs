// Start-up of the real program: process start → main window shown, and → the page's first render
// with the layout, cold (a fresh home each time) and warm (the same home again), median of 10,
// the warm one beside a bare Qt WebEngine window's start to its first frame, in alternation; then
// the memory of the whole process tree (PSS of the program and its web-engine processes)
// after 10 s idle. Prints its figures beside the targets; a missed target is not a failure.
import fs from 'node:fs';
import { freePort, makeHome, startApp, startXvfb } from '../../tests/e2e/harness.mjs';
import { groupMembers, startBareWindow } from './processes.mjs';

const RUNS = 10;
const TARGET_RATIO = 1.1;
const IDLE_MS = 10000;
const SHOWN = '👁️ Main window shown after GPU init delay';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const verdict = (met) => (met ? 'met' : 'MISSED');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The log's time stamps are local time with milliseconds, on the same clock as ours.
function loggedAt(line) {
  const stamp = /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})/.exec(line)?.[1];
  if (!stamp) throw new Error(`no time stamp in: ${line}`);
  return new Date(stamp).getTime();
}

// The page marks its first render with the layout; its time origin is wall-clock too.
const layoutMark = `new Promise((resolve) => {
  const find = () => performance.getEntriesByName('corvuline-layout-rendered')[0];
  const done = (m) => resolve(performance.timeOrigin + m.startTime);
  if (find()) return done(find());
  new PerformanceObserver((list, obs) => {
    const m = list.getEntriesByName('corvuline-layout-rendered')[0];
    if (m) { obs.disconnect(); done(m); }
  }).observe({ type: 'mark', buffered: true });
})`;

async function oneStart(dirs) {
  const app = await startApp({ dirs });
  try {
    const shownLine = await app.waitForLog(SHOWN, 30000);
    const rendered = await app.evaluate(layoutMark);
    return { app, shown: loggedAt(shownLine) - app.startedAt, layout: rendered - app.startedAt };
  } catch (err) {
    await app.kill();
    throw err;
  }
}

// The bare window from its start to its first frame, on the display and with the web engine's
// settings the program gets (a debugging port included).
async function oneBareStart(display) {
  const bare = await startBareWindow(display, {
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    LIBGL_ALWAYS_SOFTWARE: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${await freePort()}`,
    ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
  });
  try {
    return (await bare.painted) - bare.startedAt;
  } finally {
    bare.stop();
  }
}

// With `display`, each start of the program is followed by one of the bare window, so that both
// meet the machine as it is at that moment.
async function series(label, nextDirs, display) {
  const shown = [];
  const layout = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    const { app, shown: s, layout: l } = await oneStart(nextDirs());
    shown.push(s);
    layout.push(l);
    await app.quit();
    if (display) bare.push(await oneBareStart(display));
  }
  return { label, shown: median(shown), layout: median(layout), bare: display ? median(bare) : undefined };
}

function processGroupPss(pgid) {
  let totalKb = 0;
  const members = [];
  for (const { pid, name } of groupMembers(pgid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      totalKb += kb;
      members.push({ pid, name, kb });
    } catch {
      // Gone while we looked.
    }
  }
  return { totalKb, members };
}

let warmHome;
let idleApp;
let xvfb;
try {
  const cold = await series('cold', () => undefined);
  warmHome = makeHome();
  const first = await oneStart(warmHome); // fills the web engine's profile and caches
  await first.app.quit();
  // The bare window needs a display; the program's own starts each make theirs when none is set.
  xvfb = process.env.DISPLAY ? null : await startXvfb();
  const warm = await series('warm', () => warmHome, xvfb?.display ?? process.env.DISPLAY);

  idleApp = (await oneStart(warmHome)).app;
  await pause(IDLE_MS);
  const { totalKb, members } = processGroupPss(idleApp.proc.pid);
  const totalMb = totalKb / 1024;

  console.log(`start-up, median of ${RUNS}`);
  for (const s of [cold, warm]) {
    console.log(`  ${s.label}:`);
    console.log(`    window shown     ${s.shown.toFixed(0)} ms   (target < 500 ms: ${verdict(s.shown < 500)})`);
    const target = s.label === 'warm' ? `   (target < 1000 ms: ${verdict(s.layout < 1000)})` : '';
    console.log(`    layout rendered  ${s.layout.toFixed(0)} ms${target}`);
    if (s.bare !== undefined) {
      const ratio = s.layout / s.bare;
      console.log(`    bare web view's first frame  ${s.bare.toFixed(0)} ms`);
      console.log(`    ratio  ${ratio.toFixed(2)} x   (target <= ${TARGET_RATIO} x: ${verdict(ratio <= TARGET_RATIO)})`);
    }
  }
  console.log(`memory after ${IDLE_MS / 1000} s idle, PSS of ${members.length} processes:`);
  for (const m of members.sort((a, b) => b.kb - a.kb))
    console.log(`    ${(m.kb / 1024).toFixed(1).padStart(7)} MB  ${m.name} (${m.pid})`);
  console.log(`  total ${totalMb.toFixed(1)} MB   (target < 350 MB: ${verdict(totalMb < 350)})`);
  await idleApp.quit();
} catch (err) {
  console.error(`startup could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await idleApp?.kill();
  if (warmHome) fs.rmSync(warmHome.HOME, { recursive: true, force: true });
  xvfb?.stop();
}
