// The Smart Lights and Channel Points screens end to end against the Hue, Twitch and
// obs-websocket fakes: the bridge is paired through its link button, a light is switched and a
// scene recalled; a light-scene reward made in the wizard reaches Twitch and the settings file;
// "Switch Scene" on a waiting redemption switches OBS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, startApp, startFakeObs, startHueFake, startTwitchFake } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';

let obs;
let twitch;
let hue;
let dirs;
let app;

const settingsFile = () => path.join(dirs.XDG_DATA_HOME, 'corvuline', 'settings.json');

before(async () => {
  [obs, twitch, hue] = await Promise.all([startFakeObs(), startTwitchFake(), startHueFake()]);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  await twitch.addReward({ id: 'r-brb', title: 'Be Right Back', cost: 300, background_color: '#FF4500' });
  await twitch.addRedemption({
    id: 'd-1',
    reward_id: 'r-brb',
    user_name: 'viewer1',
    redeemed_at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    user_input: '',
  });
  dirs = makeHomeWithObs(obs.port);
  fs.mkdirSync(path.dirname(settingsFile()), { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    settingsFile(),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  app = await startApp({
    dirs,
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HUE_DISCOVERY_URL: hue.discoveryUrl,
      // Nothing listens there: an EventSub start stays on this machine.
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9',
    },
  });
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop(), hue?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

// The last request the bridge saw whose method and target match.
async function lastBridgeRequest(method, target) {
  const seen = (await hue.requests()).filter((r) => r.method === method && target.test(r.target));
  assert.ok(seen.length > 0, `the bridge saw no ${method} ${target}`);
  return seen[seen.length - 1];
}

test('pairs the bridge through its link button, switches a light and recalls a scene', async () => {
  await app.click('a[href="/lights"]');
  await app.waitForSelector('[data-screen="/lights"][data-layout="pairing"]');
  await app.click('.lights-discover');
  assert.match(await app.waitForSelector(`[data-bridge="${hue.bridge}"]`), new RegExp(hue.bridge.replace(/\./g, '\\.')));
  await app.click(`[data-bridge="${hue.bridge}"] button`);

  // Before the button on the bridge is pressed, the bridge's refusal is shown and the step stays.
  await app.click('[data-testid="link-bridge"]');
  assert.equal(
    await app.waitForSelector('[data-testid="pairing-error"]'),
    'Link button not pressed. Press the button on your Hue Bridge and try again.',
  );
  await hue.pressLinkButton();
  await app.click('[data-testid="link-bridge"]');
  await app.waitForSelector('[data-screen="/lights"][data-layout="connected"]');
  await app.waitForSelector('[data-light="1"][data-on="true"]');
  assert.match(await app.waitForSelector('[data-card="Quick Scenes"] h2'), /Quick Scenes \(2\)/);
  await app.screenshot('smart-lights.png');

  await app.click('[data-light="1"] .lights-power');
  // The screen changes the light only once the bridge took the change.
  await app.waitForSelector('[data-light="1"][data-on="false"]');
  assert.deepEqual(JSON.parse((await lastBridgeRequest('PUT', /\/lights\/1\/state$/)).body), { on: false });

  await app.click('[data-scene="relax01"]');
  await app.waitForLog('Activated scene relax01');
  assert.deepEqual(JSON.parse((await lastBridgeRequest('PUT', /\/groups\/1\/action$/)).body), { scene: 'relax01' });
  // The pairing is saved for the next start.
  assert.equal((await app.call('hue_restore')).value.connected, true);
});

test('"Switch Scene" on a waiting redemption of a scene-switch reward switches OBS', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  const registered = await app.call('register_scene_switch_reward', {
    config: {
      reward_id: 'r-brb',
      reward_title: 'Be Right Back',
      target_scene: 'BRB',
      auto_fulfill: false,
      duration_seconds: null,
      return_scene: null,
    },
  });
  assert.equal(registered.ok, true, registered.error);
  await app.click('a[href="/points"]');
  await app.waitForSelector('[data-testid="new-reward"]', 20000);
  await app.click('[data-tab="queue"]');
  await app.waitForSelector('[data-redemption="d-1"] [data-testid="switch-scene"]');
  await app.screenshot('channel-points-queue.png');
  await app.click('[data-redemption="d-1"] [data-testid="switch-scene"]');
  await obs.waitFor((r) => r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'BRB', 'the switch to BRB');
  assert.match(await app.waitForSelector('[data-testid="message-area"] [data-tone="success"]'), /Switched to scene: BRB/);
});

test('a light-scene reward made in the wizard is created on Twitch and wired in the settings file', async () => {
  // The earlier messages go, so that the one shown next is the creation's.
  await app.evaluate(`document.querySelectorAll('.message-dismiss').forEach((b) => b.click()), true`);
  await app.click('[data-tab="rewards"]');
  await app.click('[data-testid="new-reward"]');
  await app.click('[data-category="smarthome"]');
  await app.waitForSelector('[data-panel="smarthome"] option[value="relax01"]');
  await app.type('[role="dialog"] input[placeholder="e.g., TTS Message"]', 'Cozy Lights');
  await app.setField('[data-panel="smarthome"] select', 'relax01');
  await app.screenshot('channel-points-wizard.png');
  await app.click('[data-testid="create-reward"]');
  assert.match(
    await app.waitForSelector('[data-testid="message-area"] [data-tone="success"]'),
    /Smart Home reward "Cozy Lights" created successfully!/,
  );

  const made = (await twitch.rewards()).find((r) => r.title === 'Cozy Lights');
  assert.ok(made, 'the reward is on Twitch');
  // The screen reads its rewards again.
  assert.match(await app.waitForSelector(`[data-reward="${made.id}"]`), /Cozy Lights/);
  assert.deepEqual(
    {
      cost: made.cost,
      color: made.background_color,
      input: made.is_user_input_required,
      skip: made.should_redemptions_skip_request_queue,
    },
    { cost: 500, color: '#00C7A7', input: false, skip: true },
  );
  const saved = JSON.parse(fs.readFileSync(settingsFile(), 'utf8'));
  assert.deepEqual(saved.smart_home_configs, [
    {
      reward_id: made.id,
      reward_title: 'Cozy Lights',
      hue_scene_id: 'relax01',
      hue_group_id: '1',
      auto_fulfill: true,
      duration_seconds: null,
      return_scene_id: null,
    },
  ]);
  await app.screenshot('channel-points.png');
});

test('the Settings row of the paired bridge opens the lights screen and disconnects it', async () => {
  await app.click('a[href="/settings"]');
  const row = '[data-row="Philips Hue"]';
  await app.waitForSelector(`${row}[data-connected="true"]`, 20000);
  assert.equal(await app.evaluate(`document.querySelector('${row} .configure-button').textContent`), 'Open');
  // The address stays masked until revealed.
  assert.equal(
    await app.evaluate(`document.querySelector('${row} .row-description').textContent.includes(${JSON.stringify(hue.bridge)})`),
    false,
  );
  await app.click(`${row} .configure-button`);
  await app.waitForSelector('[data-screen="/lights"][data-layout="connected"]');

  await app.click('a[href="/settings"]');
  await app.waitForSelector(`${row}[data-connected="true"]`, 20000);
  await app.evaluate(`[...document.querySelectorAll('${row} button')].find((b) => b.textContent === 'Disconnect').click(), true`);
  await app.waitForSelector(`${row}[data-connected="false"]`);
  assert.equal(await app.evaluate(`document.querySelector('${row} .configure-button').textContent`), 'Connect');
  assert.equal((await app.call('get_hue_status')).value.connected, false);
});
