// Start-up of the real program: process start → main window shown, → the page's first contentful
// paint (the document's frame of the layout) and → React's first render of the layout, cold (a
// fresh home each time) and warm (the same home again), median of 10, the warm first paint beside
// a bare Qt WebEngine window's start to its first contentful paint (the same paint timing of the
// engine on both sides), in alternation; then
// the memory of the whole process tree (PSS of the program and its web-engine processes)
// after 10 s idle; then every screen visited five times in turn and the Dashboard again, and the
// private memory (what no other process shares) of the tree beside a bare window's, both settled.
// Prints its figures beside the targets; a missed target is not a failure.
import fs from 'node:fs';
import { LAYOUT_PATHS, freePort, makeHome, startApp, startXvfb } from '../../tests/e2e/harness.mjs';
import { groupMembers, startBareWindow } from './processes.mjs';
import { record } from './table.mjs';

const RUNS = 10;
const TARGET_RATIO = 1.05;
const IDLE_MS = 10000;
const VISITS = 5;
const VISIT_MS = 300;
const SETTLE_MS = 5000;
const MEMORY_TARGET = 1.5;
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

// The page's first contentful paint, on the same clock.
const firstPaint = `new Promise((resolve) => {
  new PerformanceObserver((list, obs) => {
    const p = list.getEntriesByName('first-contentful-paint')[0];
    if (p) { obs.disconnect(); resolve(performance.timeOrigin + p.startTime); }
  }).observe({ type: 'paint', buffered: true });
})`;

async function oneStart(dirs) {
  const app = await startApp({ dirs });
  try {
    const shownLine = await app.waitForLog(SHOWN, 30000);
    const painted = await app.evaluate(firstPaint);
    const rendered = await app.evaluate(layoutMark);
    return {
      app,
      shown: loggedAt(shownLine) - app.startedAt,
      paint: painted - app.startedAt,
      layout: rendered - app.startedAt,
    };
  } catch (err) {
    await app.kill();
    throw err;
  }
}

// The bare window from its start to its first frame, on the display and with the web engine's
// settings the program gets (a debugging port included).
async function oneBareStart(display) {
  const bare = await startBareWindow(display, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${await freePort()}` });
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
  const paint = [];
  const layout = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    const { app, shown: s, paint: p, layout: l } = await oneStart(nextDirs());
    shown.push(s);
    paint.push(p);
    layout.push(l);
    await app.quit();
    if (display) bare.push(await oneBareStart(display));
  }
  return {
    label,
    shown: median(shown),
    paint: median(paint),
    layout: median(layout),
    bare: display ? median(bare) : undefined,
  };
}

// The sum of these fields of /proc/<pid>/smaps_rollup over a process group, in kB, and each member's.
const PSS = ['Pss'];
// What the processes wrote and no other process shares. Clean pages of the libraries count as
// private only while no other process on the machine maps them, which on a shared machine comes
// and goes with whatever else runs: they are left out on both sides.
const PRIVATE = ['Private_Dirty'];
function processGroupMemory(pgid, fields) {
  let totalKb = 0;
  const members = [];
  for (const { pid, name } of groupMembers(pgid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = fields.reduce(
        (sum, field) => sum + Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0),
        0,
      );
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
  const { totalKb, members } = processGroupMemory(idleApp.proc.pid, PSS);
  const totalMb = totalKb / 1024;
  const atRest = processGroupMemory(idleApp.proc.pid, PRIVATE);

  for (let round = 0; round < VISITS; round++) {
    for (const route of LAYOUT_PATHS) {
      await idleApp.goTo(route);
      await idleApp.waitForSelector(`.app-content [data-route="${route}"]`, 30000);
      await pause(VISIT_MS);
    }
  }
  await idleApp.goTo('/');
  await idleApp.waitForSelector('.app-content [data-route="/"]', 30000);
  await pause(SETTLE_MS);
  const used = processGroupMemory(idleApp.proc.pid, PRIVATE);
  const bareWindow = await startBareWindow(xvfb?.display ?? process.env.DISPLAY);
  await pause(SETTLE_MS);
  const bareUsed = processGroupMemory(bareWindow.pgid, PRIVATE);
  bareWindow.stop();

  console.log(`start-up, median of ${RUNS}`);
  for (const s of [cold, warm]) {
    console.log(`  ${s.label}:`);
    console.log(`    window shown     ${s.shown.toFixed(0)} ms   (target < 500 ms: ${verdict(s.shown < 500)})`);
    console.log(`    first paint      ${s.paint.toFixed(0)} ms   (the document's frame of the layout)`);
    const target = s.label === 'warm' ? `   (target < 1000 ms: ${verdict(s.layout < 1000)})` : '';
    console.log(`    layout rendered  ${s.layout.toFixed(0)} ms${target}   (React's first render)`);
    if (s.bare !== undefined) {
      const ratio = s.paint / s.bare;
      console.log(`    bare web view's first paint  ${s.bare.toFixed(0)} ms`);
      console.log(`    ratio  ${ratio.toFixed(2)} x   (target <= ${TARGET_RATIO} x: ${verdict(ratio <= TARGET_RATIO)})`);
      record('startup', 'warm start to first paint', {
        value: s.paint,
        unit: 'ms',
        floor: s.bare,
        target: `<= ${TARGET_RATIO} x floor`,
        met: ratio <= TARGET_RATIO,
      });
    }
  }
  console.log(`memory after ${IDLE_MS / 1000} s idle, PSS of ${members.length} processes:`);
  for (const m of members.sort((a, b) => b.kb - a.kb))
    console.log(`    ${(m.kb / 1024).toFixed(1).padStart(7)} MB  ${m.name} (${m.pid})`);
  console.log(`  total ${totalMb.toFixed(1)} MB   (target < 350 MB: ${verdict(totalMb < 350)})`);
  record('startup', `PSS after ${IDLE_MS / 1000} s idle`, { value: totalMb, unit: 'MB', target: '< 350 MB', met: totalMb < 350 });

  const mb = (kb) => `${(kb / 1024).toFixed(1).padStart(7)} MB`;
  const byPid = new Map(atRest.members.map((m) => [m.pid, m.kb]));
  console.log(`private memory after ${VISITS} visits of every screen (${LAYOUT_PATHS.length}), back on the Dashboard:`);
  for (const m of used.members.sort((a, b) => b.kb - a.kb))
    console.log(`  ${mb(m.kb)}  ${m.name} (${m.pid}); before the visits ${mb(byPid.get(m.pid) ?? 0)}`);
  const ratio = used.totalKb / bareUsed.totalKb;
  console.log(`  total ${mb(used.totalKb)}; before the visits ${mb(atRest.totalKb)}`);
  console.log(`  bare web view's ${mb(bareUsed.totalKb)} (${bareUsed.members.length} processes)`);
  console.log(`  ratio ${ratio.toFixed(2)} x   (target <= ${MEMORY_TARGET} x: ${verdict(ratio <= MEMORY_TARGET)})`);
  record('startup', `private memory after ${VISITS} visits of every screen`, {
    value: used.totalKb / 1024,
    unit: 'MB',
    floor: bareUsed.totalKb / 1024,
    target: `<= ${MEMORY_TARGET} x floor`,
    met: ratio <= MEMORY_TARGET,
  });
  await idleApp.quit();
} catch (err) {
  console.error(`startup could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await idleApp?.kill();
  if (warmHome) fs.rmSync(warmHome.HOME, { recursive: true, force: true });
  xvfb?.stop();
}
