// The Mouse Tracker screen end to end against the obs-websocket fake: a source that reports no
// size is tracked at the canvas size, leaving the screen stops tracking and puts the source back,
// and an emptied canvas width is saved as 1920.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, makeHomeWithObs, startApp, startFakeObs, until } from './harness.mjs';

let fake;
let app;
let dirs;
let trackerPort;

before(async () => {
  fake = await startFakeObs();
  dirs = makeHomeWithObs(fake.port);
  trackerPort = await freePort();
  app = await startApp({ dirs, env: { CORVULINE_MOUSE_TRACKER_PORT: String(trackerPort) } });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const updates = () => fake.requests.filter((r) => r.type === 'SetSceneItemTransform');

test('a source without a size is tracked at the canvas size, and leaving the screen restores it', async () => {
  // A display capture whose transform carries no source size, as some capture kinds report it.
  const original = {
    positionX: 0,
    positionY: 0,
    rotation: 0,
    scaleX: 1,
    scaleY: 1,
    alignment: 5,
    boundsWidth: 0,
    boundsHeight: 0,
    cropLeft: 0,
    cropRight: 0,
    cropTop: 0,
    cropBottom: 0,
  };
  await fake.set({ itemTransform: { scene: 'Main', sceneItemId: 2, transform: original } });
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  await app.click('a[href="/mouse-tracker"]');
  await app.waitForSelector('[data-screen="/mouse-tracker"] [data-testid="scene-select"] option[value="Main"]');
  // Opening the screen started the cursor server, with its overlay page.
  const page = await (await fetch(`http://127.0.0.1:${trackerPort}/mouse-tracker`)).text();
  assert.match(page, /<title>Mouse Tracker Overlay<\/title>/);
  assert.ok(page.includes(`http://localhost:${trackerPort}/api/mouse-position`));
  await app.setField('[data-testid="scene-select"]', 'Main');
  await app.waitForSelector('[data-testid="source-select"] option[value="Screen"]');
  await app.setField('[data-testid="source-select"]', 'Screen');
  await until(
    () => app.evaluate(`document.querySelector('[data-testid="tracking-button"]').disabled`),
    (disabled) => disabled === false,
    'the Start button enabled',
  );
  await app.click('[data-testid="tracking-button"]');
  await app.waitForSelector('.mouse-badge');

  // At zoom 2 a 1920 by 1080 source shows 960 by 540 of itself: the crops around it add up to the rest.
  const update = await fake.waitFor((r) => r.type === 'SetSceneItemTransform', 'a follow update');
  const t = update.data.sceneItemTransform;
  assert.equal(t.cropLeft + t.cropRight, 960);
  assert.equal(t.cropTop + t.cropBottom, 540);
  assert.equal(t.boundsType, 'OBS_BOUNDS_SCALE_INNER');

  await app.click('a[href="/"]');
  const restore = await fake.waitFor(
    (r) => r.type === 'SetSceneItemTransform' && 'rotation' in r.data.sceneItemTransform,
    'the restore',
  );
  assert.deepEqual(restore.data.sceneItemTransform, { ...original, boundsWidth: 1, boundsHeight: 1 });
  const after = updates().length;
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(updates().length, after, 'no update after the restore');
  assert.equal(fs.existsSync(path.join(dirs.HOME, '.corvuline', 'mouse_tracker_original.json')), false);
});

test('an emptied canvas width is saved as 1920', async () => {
  await app.click('a[href="/mouse-tracker"]');
  await app.waitForSelector('[data-screen="/mouse-tracker"]');
  await app.click('[data-screen="/mouse-tracker"] .mouse-header .btn');
  await app.waitForSelector('[aria-label="Canvas width"]');
  const file = path.join(dirs.HOME, '.corvuline', 'mouse_tracker_settings.json');
  const saved = () => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).screen_width : null);
  await app.setField('[aria-label="Canvas width"]', '2560');
  await until(saved, (w) => w === 2560, 'the width 2560 saved');
  await app.setField('[aria-label="Canvas width"]', '');
  await until(saved, (w) => w === 1920, 'the width 1920 saved');
});
