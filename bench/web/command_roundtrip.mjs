// Page → back end → page round trip of `get_app_version` through the real web view. The timing
// loops run inside the page, so the figures are what the page sees, without the DevTools hop.
// Prints its figures beside the targets; a missed target is not a failure.
import { startApp } from '../../tests/e2e/harness.mjs';
import { record } from './table.mjs';

const SEQUENTIAL_CALLS = 2000;
const IN_FLIGHT = 100;
const THROUGHPUT_MS = 3000;
const THROUGHPUT_MAX_CALLS = 10000;

const sequential = `(async () => {
  const invoke = window.corvuline.invoke;
  for (let i = 0; i < 200; i++) await invoke('get_app_version');  // warm-up
  const times = new Float64Array(${SEQUENTIAL_CALLS});
  for (let i = 0; i < times.length; i++) {
    const start = performance.now();
    await invoke('get_app_version');
    times[i] = performance.now() - start;
  }
  times.sort();
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { p50: at(0.5), p99: at(0.99), max: times[times.length - 1] };
})()`;

const throughput = `(async () => {
  const invoke = window.corvuline.invoke;
  let started = 0;
  let done = 0;
  const t0 = performance.now();
  await new Promise((resolve, reject) => {
    const launch = () => {
      if (started >= ${THROUGHPUT_MAX_CALLS} || performance.now() - t0 >= ${THROUGHPUT_MS}) {
        if (done === started) resolve();
        return;
      }
      started++;
      invoke('get_app_version').then(() => { done++; launch(); }, reject);
    };
    for (let i = 0; i < ${IN_FLIGHT}; i++) launch();
  });
  return { calls: done, ms: performance.now() - t0 };
})()`;

const verdict = (met) => (met ? 'met' : 'MISSED');

let app;
try {
  app = await startApp();
  const version = await app.call('get_app_version');
  if (!version.ok) throw new Error(`get_app_version failed: ${version.error}`);

  const seq = await app.evaluate(sequential);
  const tp = await app.evaluate(throughput);
  const perSecond = (tp.calls * 1000) / tp.ms;

  console.log(`command round trip, get_app_version, through the web view`);
  console.log(`  sequential, ${SEQUENTIAL_CALLS} calls:`);
  console.log(`    p50 ${seq.p50.toFixed(3)} ms   (target < 1 ms: ${verdict(seq.p50 < 1)})`);
  console.log(`    p99 ${seq.p99.toFixed(3)} ms   (target < 5 ms: ${verdict(seq.p99 < 5)})`);
  console.log(`    max ${seq.max.toFixed(3)} ms`);
  console.log(`  ${IN_FLIGHT} in flight, ${tp.calls} calls in ${tp.ms.toFixed(0)} ms:`);
  console.log(`    ${perSecond.toFixed(0)} calls/s   (target >= 5000 calls/s: ${verdict(perSecond >= 5000)})`);
  record('command_roundtrip', 'sequential p50', { value: seq.p50, unit: 'ms', target: '< 1 ms', met: seq.p50 < 1 });
  record('command_roundtrip', 'sequential p99', { value: seq.p99, unit: 'ms', target: '< 5 ms', met: seq.p99 < 5 });
  record('command_roundtrip', `${IN_FLIGHT} in flight`, {
    value: perSecond,
    unit: 'calls/s',
    target: '>= 5000 calls/s',
    met: perSecond >= 5000,
  });
  await app.quit();
} catch (err) {
  console.error(`command_roundtrip could not run: ${err.message}`);
  process.exitCode = 1;
} finally {
  await app?.kill();
}
