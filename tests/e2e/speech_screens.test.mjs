// The speech screens on the real program, against the model hub fake (slowed, so the download
// is seen to run), the obs-websocket fake and a stand-in espeak-ng: a model installed from the
// Settings screen's Model Manager, loaded by the Voice screen by itself, a voice command with a
// scene from OBS that outlives a reload, and a test message spoken from the Channel Points screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, startApp, startFakeObs, startModelHubFake, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';
const modelsDir = process.env.CORVULINE_SPEECH_MODELS_DIR;

let obs;
let twitch;
let hub;
let dirs;
let app;
let spoken;

before(async () => {
  [obs, twitch, hub] = await Promise.all([startFakeObs(), startTwitchFake(), startModelHubFake()]);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  assert.ok(modelsDir, "CORVULINE_SPEECH_MODELS_DIR names the speech tests' models");
  await hub.publish('openai/whisper-tiny', path.join(modelsDir, 'en-f16'));
  // About five seconds for the 7.4 MB of weights: several progress readings on the way.
  await hub.rate(1_500_000);

  dirs = makeHomeWithObs(obs.port);
  const settingsFile = path.join(dirs.XDG_DATA_HOME, 'corvuline', 'settings.json');
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true, mode: 0o700 });
  fs.writeFileSync(settingsFile, JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }), {
    mode: 0o600,
  });
  // A stand-in espeak-ng first on PATH: it notes what it was asked to say.
  const bin = path.join(dirs.HOME, 'bin');
  spoken = path.join(dirs.HOME, 'spoken.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'espeak-ng'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${spoken}'\n`, { mode: 0o755 });

  app = await startApp({
    dirs,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      CORVULINE_MODEL_HUB_URL: hub.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9',
    },
  });
  await app.waitForLog('OBS connected');
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop(), hub?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const text = (sel) => app.evaluate(`document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`);

test('installs tiny from the Model Manager with a moving bar, then lists it as installed', async () => {
  await app.goTo('/settings');
  await app.waitForSelector('[data-testid="whisper-badge"]');
  await until(
    () => text('[data-testid="whisper-badge"]'),
    (t) => t === '0 of 7 downloaded',
    'the badge',
  );
  // The connection rows above may still be growing as their statuses arrive, moving the button
  // under the pointer: click again until the dialog is there.
  const dialog = '[role="dialog"][aria-label="Model Manager"] [data-model="tiny"] button';
  await until(
    async () => {
      await app.click('[data-testid="manage-models"]');
      return until(() => app.evaluate(`!!document.querySelector('${dialog}')`), Boolean, 'the dialog', 2000).catch(() => false);
    },
    Boolean,
    'the Model Manager',
  );
  await app.click('[data-model="tiny"] button');

  const progress = '[data-model="tiny"] [data-testid="download-progress"]';
  const from = await until(
    () => text(progress),
    (t) => t?.includes('Downloading from '),
    'the source line',
  );
  // Only "https://" is left out of the address; the fake's is plain http.
  assert.ok(from.includes(`Downloading from ${hub.url}/openai/whisper-tiny`), from);
  const width = () => app.evaluate(`document.querySelector('${progress} .whisper-bar-fill')?.style.width ?? null`);
  const first = await until(width, (w) => w !== null && parseFloat(w) >= 1 && parseFloat(w) < 100, 'a first width');
  await until(width, (w) => w === null || parseFloat(w) > parseFloat(first), 'a wider bar');
  await app.screenshot('speech-settings-model-manager.png');

  await app.waitForSelector('[data-section="installed"] [data-model="tiny"]', 30000);
  assert.match(await text('[data-section="installed"]'), /Installed \(1\)/);
  await app.click('[role="dialog"][aria-label="Model Manager"] .dialog-buttons button');
});

test('the Voice screen loads the model by itself and a voice command with an OBS scene outlives a reload', async () => {
  await app.goTo('/voice');
  await app.waitForSelector('[data-screen="/voice"]');
  await until(
    () => text('[data-testid="hotkey-status"]'),
    (t) => t === '✓ Active',
    'the hotkey status',
    30000,
  );
  const saved = JSON.parse(fs.readFileSync(path.join(dirs.XDG_DATA_HOME, 'corvuline', 'whisper_settings.json'), 'utf8'));
  assert.equal(saved.model_size, 'tiny');
  assert.equal(saved.auto_load_model, true);

  await app.click('[data-testid="add-voice-command"]');
  await until(
    () => app.evaluate(`[...document.querySelectorAll('select[name="actionValue"] option')].map((o) => o.value).join(',')`),
    (v) => v === 'Main,BRB',
    'the scenes from OBS',
  );
  await app.type('input[name="trigger"]', 'be right back');
  await app.setField('select[name="actionValue"]', 'BRB');
  await app.click('[data-testid="confirm-voice-command"]');
  await app.waitForSelector('[data-voice-command]');
  await app.screenshot('speech-voice-screen.png');

  await app.page.client.Page.reload();
  await app.page.waitForBridge();
  await app.goTo('/voice');
  const row = await app.waitForSelector('[data-voice-command]');
  assert.equal(row.includes('"be right back"'), true, row);
  assert.equal(row.includes('→ Switch to BRB scene'), true, row);
});

test('a test message is spoken and shows in the history as the test user', async () => {
  await app.goTo('/points');
  await app.waitForSelector('[data-tab="queue"]', 20000);
  await app.click('[data-tab="queue"]');
  await app.click('[data-testid="tts-test"]');
  await app.type('textarea[name="message"]', 'hello chat');
  await app.click('[data-testid="tts-add"]');
  await until(
    () => fs.existsSync(spoken) && fs.readFileSync(spoken, 'utf8'),
    (t) => t && t.includes('hello chat'),
    'the speech',
  );
  // The dialog closes once the message has been heard and the lists read again.
  await until(
    () => app.evaluate(`!!document.querySelector('[aria-label="Test TTS Message"]')`),
    (open) => !open,
    'the dialog closed',
  );

  await app.click('[data-tab="history"]');
  await until(
    () => text('[data-card="Redemption History"]'),
    (t) => t?.includes('TTS: @TestUser'),
    'the history row',
  );
  await app.screenshot('speech-points-tts.png');
});
