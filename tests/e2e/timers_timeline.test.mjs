// The Timers and Timeline screens on the real program: while a timer runs the screen rewrites the
// timers file, and every read of the overlay server's copy of it parses; the Timeline screen's
// controls follow its clock.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { freePort, makeHome, startApp, until } from './harness.mjs';

let app;
let dirs;
let overlayPort;

before(async () => {
  dirs = makeHome();
  overlayPort = await freePort();
  app = await startApp({ dirs, env: { CORVULINE_OVERLAY_PORT: String(overlayPort) } });
});

after(async () => {
  await app?.kill();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const clickButton = (scope, label) =>
  app.evaluate(`(() => {
    const b = [...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((e) => e.textContent.trim() === ${JSON.stringify(label)});
    if (!b) return false;
    b.click();
    return true;
  })()`);

test('the timers file parses at every read while a running timer rewrites it', async () => {
  await app.goTo('/timers');
  await app.waitForSelector('.timers-screen', 20000);
  await until(
    () => clickButton('.timers-header', 'Add Timer'),
    (ok) => ok,
    'Add Timer clicked',
  );
  await app.waitForSelector('[role="dialog"]');
  await clickButton('[role="dialog"]', 'Count Up');
  await clickButton('[role="dialog"]', 'Create Timer');
  await app.waitForSelector('.timers-card');
  await clickButton('.timers-card', 'Start');

  const read = async () => (await fetch(`http://127.0.0.1:${overlayPort}/timers/state`)).text();
  await until(read, (text) => text.includes('"isRunning": true'), 'the running timer saved');
  // Reads as fast as the server answers, until many have been made across a change of the file.
  const counts = new Set();
  const deadline = Date.now() + 20000;
  let reads = 0;
  while ((reads < 60 || counts.size < 2) && Date.now() < deadline) {
    const timers = JSON.parse(await read()); // throws on a torn file
    assert.equal(timers.length, 1);
    counts.add(timers[0].remaining);
    reads++;
  }
  assert.ok(reads >= 60, `only ${reads} reads`);
  assert.ok(counts.size >= 2, `the file moved on: ${[...counts]}`);
});

test('the Timeline screen offers Start, Pause and Resume as its clock moves', async () => {
  await app.goTo('/timeline');
  await app.waitForSelector('.timeline-controls', 20000);
  const controls = () => app.evaluate(`document.querySelector('.timeline-controls .btn-primary')?.textContent ?? null`);
  assert.equal(await controls(), 'Start');
  await clickButton('.timeline-controls', 'Start');
  await until(controls, (label) => label === 'Pause', 'Pause offered');
  await until(
    () => app.evaluate(`document.querySelector('.timeline-elapsed')?.textContent`),
    (t) => t !== '0:00',
    'the clock moves',
    5000,
  );
  await clickButton('.timeline-controls', 'Pause');
  await until(controls, (label) => label === 'Resume', 'Resume offered');
  const state = JSON.parse(await (await fetch(`http://127.0.0.1:${overlayPort}/timeline/state`)).text());
  assert.equal(state.is_running, false);
  assert.ok(state.elapsed_seconds >= 1);
});
