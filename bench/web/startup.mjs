// Start-up of the real program: process start → main window shown, and → the page's first render
// with the layout, cold (a fresh home each time) and warm (the same home again), median of 10;
// then the memory of the whole process tree (PSS of the program and its web-engine processes)
// after 10 s idle. Prints its figures beside the targets; a missed target is not a failure.
import fs from 'node:fs';
import { makeHome, startApp } from '../../tests/e2e/harness.mjs';
import { groupMembers } from './processes.mjs';

const RUNS = 10;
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

async function series(label, nextDirs) {
  const shown = [];
  const layout = [];
  for (let i = 0; i < RUNS; i++) {
    const { app, shown: s, layout: l } = await oneStart(nextDirs());
    shown.push(s);
    layout.push(l);
    await app.quit();
  }
  return { label, shown: median(shown), layout: median(layout) };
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
try {
  const cold = await series('cold', () => undefined);
  warmHome = makeHome();
  const first = await oneStart(warmHome); // fills the web engine's profile and caches
  await first.app.quit();
  const warm = await series('warm', () => warmHome);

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
  }
  console.log(`memory after ${IDLE_MS / 1000} s idle, PSS of ${members.length} processes:`);
  for (const m of members.sort((a, b) => b.kb - a.kb)) console.log(`    ${(m.kb / 1024).toFixed(1).padStart(7)} MB  ${m.name} (${m.pid})`);
  console.log(`  total ${totalMb.toFixed(1)} MB   (target < 350 MB: ${verdict(totalMb < 350)})`);
  await idleApp.quit();
} catch (err) {
  console.error(`startup could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await idleApp?.kill();
  if (warmHome) fs.rmSync(warmHome.HOME, { recursive: true, force: true });
}
