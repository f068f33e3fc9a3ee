// Idle cost: CPU of the program's whole process tree over 10 s sitting on the Dashboard, beside a
// bare Qt WebEngine window with a one-line page measured over the same 10 s on the same display.
// Run twice: at rest with the default settings (not live, the logo's border still), and live in
// the OBS fake with animations on (the LIVE badge pulsing, the border turning), the most that
// moves. Prints both figures, their ratio and the target (at most 8 times the bare window); a
// missed target is not a failure. Then every screen of the sidebar in turn, at rest, each over
// 15 s after it settled, against the target of 1 % of a core: one clock tick there is 0.07 %, so
// the figure's resolution stays well under the target.
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, startFakeObs } from '../../tests/e2e/harness.mjs';
import { TICKS_PER_SECOND, groupTicks, startBareWindow } from './processes.mjs';
import { record } from './table.mjs';

const IDLE_MS = 10000;
const SETTLE_MS = 3000;
const TARGET_RATIO = 8;
const SCREEN_MS = 15000;
const SCREEN_TARGET = 1; // percent of one core

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const verdict = (met) => (met ? 'met' : 'MISSED');

/** Percent of one core used by each process group over the same `ms`. */
async function cpuOver(ms, pgids) {
  const before = pgids.map(groupTicks);
  const start = performance.now();
  await pause(ms);
  const seconds = (performance.now() - start) / 1000;
  return pgids.map((pgid, i) => ((groupTicks(pgid) - before[i]) / TICKS_PER_SECOND / seconds) * 100);
}

/** A home whose settings turn the layout's animations on and connect to the OBS fake at start. */
function liveHome(obsPort) {
  const dirs = makeHome();
  const folder = path.join(dirs.XDG_DATA_HOME, 'corvuline');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(folder, 'app_settings.json'), JSON.stringify({ reduceAnimations: false }));
  fs.mkdirSync(path.join(dirs.HOME, '.corvuline'), { mode: 0o700 });
  fs.writeFileSync(
    path.join(dirs.HOME, '.corvuline', 'obs_config.json'),
    JSON.stringify({ host: '127.0.0.1', port: obsPort, password: null }),
  );
  return dirs;
}

const liveBadge = `document.querySelector('[data-testid="live-badge"]')?.dataset.state`;

async function measure(label, dirs, { live = false } = {}) {
  const app = await startApp({ dirs });
  let bare;
  try {
    await app.waitForSelector('[data-screen="/"]', 30000);
    if (live) await app.waitForSelector('[data-testid="live-badge"][data-state="live"]', 30000);
    const badge = await app.evaluate(liveBadge);
    const display = app.xvfb?.display ?? process.env.DISPLAY;
    bare = await startBareWindow(display);
    await pause(SETTLE_MS);
    const [program, bareCpu] = await cpuOver(IDLE_MS, [app.proc.pid, bare.pgid]);
    return { label, program, bare: bareCpu, badge };
  } finally {
    bare?.stop();
    await app.kill();
  }
}

// Each screen of the sidebar, opened as a click on its entry would, at rest: { path, cpu }.
async function everyScreen(dirs) {
  const app = await startApp({ dirs });
  try {
    await app.waitForSelector('[data-screen="/"]', 30000);
    const paths = await app.evaluate(`[...document.querySelectorAll('[data-nav]')].map((a) => a.dataset.nav)`);
    const results = [];
    for (const path of paths) {
      await app.evaluate(`(() => {
        history.pushState(null, '', ${JSON.stringify(path)});
        dispatchEvent(new PopStateEvent('popstate'));
        return true;
      })()`);
      await pause(SETTLE_MS);
      const [cpu] = await cpuOver(SCREEN_MS, [app.proc.pid]);
      results.push({ path, cpu });
    }
    return results;
  } finally {
    await app.kill();
  }
}

const homes = [];
let obs;
try {
  const runs = [];
  homes.push(makeHome());
  runs.push(await measure('at rest, default settings', homes[0]));
  obs = await startFakeObs();
  await obs.set({ streaming: true });
  homes.push(liveHome(obs.port));
  runs.push(await measure('live in OBS, animations on', homes[1], { live: true }));

  console.log(`idle CPU over ${IDLE_MS / 1000} s on the Dashboard, percent of one core (process tree)`);
  for (const r of runs) {
    // A bare window that used no measurable CPU counts as one tick, so the ratio stays a number.
    const floor = (1 / TICKS_PER_SECOND / (IDLE_MS / 1000)) * 100;
    const ratio = r.program / Math.max(r.bare, floor);
    console.log(`  ${r.label} (LIVE badge ${r.badge}):`);
    console.log(`    program      ${r.program.toFixed(2)} %`);
    console.log(`    bare window  ${r.bare.toFixed(2)} %`);
    console.log(`    ratio        ${ratio.toFixed(1)}x   (target <= ${TARGET_RATIO}x: ${verdict(ratio <= TARGET_RATIO)})`);
    record('idle', `Dashboard, ${r.label}`, {
      value: r.program,
      unit: '%',
      floor: r.bare,
      target: `<= ${TARGET_RATIO} x floor`,
      met: ratio <= TARGET_RATIO,
    });
  }

  const screens = await everyScreen(homes[0]);
  console.log(`idle CPU on every screen at rest, ${SCREEN_MS / 1000} s each, percent of one core (target <= ${SCREEN_TARGET} %)`);
  for (const { path, cpu } of screens) {
    console.log(`  ${path.padEnd(22)} ${cpu.toFixed(2)} %   ${verdict(cpu <= SCREEN_TARGET)}`);
    record('idle', `at rest on ${path}`, { value: cpu, unit: '%', target: `<= ${SCREEN_TARGET} %`, met: cpu <= SCREEN_TARGET });
  }
} catch (err) {
  console.error(`idle could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await obs?.stop();
  for (const dirs of homes) fs.rmSync(dirs.HOME, { recursive: true, force: true });
}
