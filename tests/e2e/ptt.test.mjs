// Push-to-talk end to end: the saved settings turn it on, the page registers the chord once OBS
// is connected, and an XTest press and release of the chord ducks the audio source and opens the
// microphone in the obs-websocket fake, then undoes both.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, startApp, startFakeObs } from './harness.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

let fake;
let app;
let dirs;

before(async () => {
  fake = await startFakeObs();
  dirs = makeHomeWithObs(fake.port);
  const support = path.join(dirs.XDG_DATA_HOME, 'corvuline');
  fs.mkdirSync(support, { recursive: true });
  fs.writeFileSync(
    path.join(support, 'app_settings.json'),
    JSON.stringify({
      globalPttEnabled: true,
      globalPttHotkey: 'Control+Shift+K',
      globalPttDuckVolume: 20,
      globalPttMicSource: 'Mic/Aux',
      globalPttAudioSource: 'Desktop Audio',
    }),
  );
  app = await startApp({ dirs });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display } });

test('holding the chord ducks the audio source and opens the microphone, letting go undoes both', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  const deadline = Date.now() + 15000;
  while (!(await app.call('is_ptt_registered')).value) {
    assert.ok(Date.now() < deadline, 'the chord was never registered');
    await pause(100);
  }
  const from = fake.requests.length;
  const since = (type) => (r) => r.type === type && fake.requests.indexOf(r) >= from;

  xdotool('keydown', 'ctrl+shift+k');
  await fake.waitFor((r) => since('SetInputMute')(r) && r.data.inputMuted === false, 'the microphone opened');
  xdotool('keyup', 'k', 'keyup', 'ctrl+shift');
  await fake.waitFor((r) => since('SetInputMute')(r) && r.data.inputMuted === true, 'the microphone closed');

  const seen = fake.requests
    .slice(from)
    .filter((r) => r.type === 'SetInputVolume' || r.type === 'SetInputMute')
    .map((r) => [r.type, r.data.inputName, r.data.inputVolumeDb ?? r.data.inputMuted]);
  // Desktop Audio stands at -12 dB, 25 %: lowered by a fifth to 20 %, then back to 25 %.
  assert.deepEqual(
    seen.map(([type, name]) => [type, name]),
    [
      ['SetInputVolume', 'Desktop Audio'],
      ['SetInputMute', 'Mic/Aux'],
      ['SetInputVolume', 'Desktop Audio'],
      ['SetInputMute', 'Mic/Aux'],
    ],
  );
  assert.ok(Math.abs(seen[0][2] - 20 * Math.log10(0.2)) < 0.01, `ducked to ${seen[0][2]} dB`);
  assert.ok(Math.abs(seen[2][2] - 20 * Math.log10(0.25)) < 0.01, `restored to ${seen[2][2]} dB`);
  assert.deepEqual([seen[1][2], seen[3][2]], [false, true]);
});
