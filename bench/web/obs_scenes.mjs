// OBS's scene list through the page against the real OBS Studio: `get_scenes` timed inside the
// page, less the page's no-op round trip (`get_app_version`) timed the same way, beside a bare
// QWebSocket client's `GetSceneList` (build/bench/bench_obs_bare_client) subscribed to the same
// events as the program (Scenes, Outputs and InputVolumeMeters, so both read OBS's meter events every
// 50 ms), and beside a bare client that subscribes to nothing. A third bare client pauses between
// an answer and its next request as long as the page's own turn takes (its p50 less the bare
// client's), so that both callers meet OBS, and OBS's meter events, at the same pace: an idle
// moment between requests costs wake-ups on both sides of the socket. Rounds alternate between the page
// and the bare clients, so that a busy moment of the machine does not land on one side only; the
// figures are the medians over the rounds. Target: p50 and p99 within 1.10 times the bare client's.
// Prints its figures; a missed target is not a failure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, repoRoot, startApp, startObsStudio } from '../../tests/e2e/harness.mjs';
import { record } from './table.mjs';

const ROUNDS = 5;
const CALLS = 400;
const SUBSCRIBED = (1 << 2) | (1 << 6) | (1 << 16); // Scenes | Outputs | InputVolumeMeters, as the program identifies
const TARGET = 1.1;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const verdict = (met) => (met ? 'met' : 'MISSED');

const timed = (command) => `(async () => {
  const invoke = window.corvuline.invoke;
  for (let i = 0; i < 50; i++) await invoke('${command}');  // warm-up
  const times = new Float64Array(${CALLS});
  for (let i = 0; i < times.length; i++) {
    const start = performance.now();
    await invoke('${command}');
    times[i] = performance.now() - start;
  }
  times.sort();
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { p50: at(0.5), p99: at(0.99), max: times[times.length - 1] };
})()`;

function bareRound(port, subscriptions, pauseUs = 0) {
  const bin = path.join(repoRoot, 'build', 'bench', 'bench_obs_bare_client');
  return new Promise((resolve, reject) => {
    const args = [String(port), String(CALLS), String(subscriptions), 'GetSceneList', String(Math.round(pauseUs))];
    const proc = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stdout.on('data', (d) => (out += d));
    proc.stderr.on('data', (d) => (err += d));
    proc.on('error', reject);
    proc.on('close', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`bare client: ${code} ${err}`))));
  });
}

const summary = (rounds) => ({ p50: median(rounds.map((r) => r.p50)), p99: median(rounds.map((r) => r.p99)) });
const ms = (x) => `${x.toFixed(3)} ms`;

let obs;
let app;
let dirs;
try {
  obs = await startObsStudio();
  dirs = makeHomeWithObs(obs.port);
  // The streamer's log level: debug renders every answer.
  app = await startApp({ dirs, env: { CORVULINE_LOG: 'info' } });
  await app.waitForLog('Successfully authenticated with OBS!', 60000);
  // OBS answers NotReady for a moment after it starts.
  for (let i = 0; ; i++) {
    const scenes = await app.call('get_scenes');
    if (scenes.ok && scenes.value.length > 0) break;
    if (i > 100) throw new Error(`get_scenes: ${scenes.error ?? 'no scenes'}`);
    await new Promise((r) => setTimeout(r, 200));
  }

  const page = [];
  const noop = [];
  const bare = [];
  const unsubscribed = [];
  const paced = [];
  for (let round = 0; round < ROUNDS; round++) {
    bare.push(await bareRound(obs.port, SUBSCRIBED));
    page.push(await app.evaluate(timed('get_scenes')));
    noop.push(await app.evaluate(timed('get_app_version')));
    unsubscribed.push(await bareRound(obs.port, 0));
    const turn = Math.max(0, page.at(-1).p50 - bare.at(-1).p50);
    paced.push(await bareRound(obs.port, SUBSCRIBED, turn * 1000));
  }
  const p = summary(page);
  const n = summary(noop);
  const b = summary(bare);
  const u = summary(unsubscribed);
  const q = summary(paced);
  const net = { p50: p.p50 - n.p50, p99: p.p99 - n.p99 };

  console.log(`OBS get_scenes against the real OBS Studio, ${CALLS} sequential calls, median of ${ROUNDS} rounds`);
  console.log(`  through the page           p50 ${ms(p.p50)}   p99 ${ms(p.p99)}`);
  console.log(`  page's no-op round trip    p50 ${ms(n.p50)}   p99 ${ms(n.p99)}`);
  console.log(`  page less its round trip   p50 ${ms(net.p50)}   p99 ${ms(net.p99)}`);
  console.log(`  bare client, same events   p50 ${ms(b.p50)}   p99 ${ms(b.p99)}`);
  console.log(`  bare client, no events     p50 ${ms(u.p50)}   p99 ${ms(u.p99)}`);
  console.log(`  bare client at the page's pace, same events   p50 ${ms(q.p50)}   p99 ${ms(q.p99)}`);
  const r50 = net.p50 / b.p50;
  const r99 = p.p99 / b.p99;
  console.log(
    `  ratio of p50 (page less round trip / bare): ${r50.toFixed(2)}   (target <= ${TARGET}: ${verdict(r50 <= TARGET)})`,
  );
  console.log(
    `  ratio of p99 (page / bare):                 ${r99.toFixed(2)}   (target <= ${TARGET}: ${verdict(r99 <= TARGET)})`,
  );
  record('obs_scenes', 'get_scenes p50, less the round trip', {
    value: net.p50,
    unit: 'ms',
    floor: b.p50,
    target: `<= ${TARGET} x floor`,
    met: r50 <= TARGET,
  });
  record('obs_scenes', 'get_scenes p99', {
    value: p.p99,
    unit: 'ms',
    floor: b.p99,
    target: `<= ${TARGET} x floor`,
    met: r99 <= TARGET,
  });
  console.log(`  ratio of p50 against the bare client with no events: ${(net.p50 / u.p50).toFixed(2)}`);
  console.log(
    `  against the bare client at the page's pace: p50 ${(net.p50 / q.p50).toFixed(2)}, p99 ${(p.p99 / q.p99).toFixed(2)}`,
  );
  await app.quit();
} catch (err) {
  console.error(`obs_scenes could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await app?.kill();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
  await obs?.remove();
}
