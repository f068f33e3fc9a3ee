// While Twitch refuses EventSub, the polling loop is the only road of redemptions: each redemption
// of a reward mapped to an automation is still acted on, once, and its steps reach OBS and the
// lights; none is settled on Twitch, since the automation does not settle it. Once Twitch accepts
// EventSub again, the program subscribes at its next start.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, saveHuePairing, startApp, startFakeObs, startHueFake, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';
const REWARD = 'r-lights-out';

let obs;
let twitch;
let hue;
let dirs;
let app;

const supportDir = () => path.join(dirs.XDG_DATA_HOME, 'corvuline');
const writeSupportFile = (name, content) =>
  fs.writeFileSync(path.join(supportDir(), name), JSON.stringify(content, null, 2), { mode: 0o600 });

before(async () => {
  [obs, twitch, hue] = await Promise.all([startFakeObs(), startTwitchFake(), startHueFake()]);
  // Refused before the program first asks, and for as long as the test runs.
  await twitch.refuseEventSub(503);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  await twitch.addReward({ id: REWARD, title: 'Trigger: Lights Out', cost: 200, background_color: '#ec4899' });
  dirs = makeHomeWithObs(obs.port);
  saveHuePairing(dirs, hue.bridge, await hue.addUser());
  fs.mkdirSync(supportDir(), { recursive: true, mode: 0o700 });
  writeSupportFile('settings.json', { twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } });
  writeSupportFile('automations.json', {
    automations: [
      {
        id: 'a-lights-out',
        enabled: true,
        name: 'Lights Out',
        steps: [
          { id: 's-1', action_type: 'switch_scene', config: { scene_name: 'BRB' } },
          { id: 's-2', action_type: 'toggle_light', config: { light_id: '1', enabled: false } },
        ],
      },
    ],
  });
  writeSupportFile('reward_automation_mappings.json', { mappings: { [REWARD]: 'a-lights-out' } });
  app = await startApp({
    dirs,
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_EVENTSUB_URL: twitch.eventsubUrl,
    },
  });
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop(), hue?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const switchesToBrb = () => obs.requests.filter((r) => r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'BRB').length;
const lightOneOffs = async () =>
  (await hue.requests()).filter((r) => r.method === 'PUT' && /\/lights\/1\/state$/.test(r.target) && r.body === '{"on":false}')
    .length;

async function redeem(id) {
  await twitch.addRedemption({
    id,
    reward_id: REWARD,
    user_name: 'viewer1',
    redeemed_at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    user_input: '',
  });
}

test('with EventSub refused, each redemption of an automation reward runs its steps once', async () => {
  // The program reaches EventSub, is welcomed, and is refused its subscription.
  await app.waitForLog('[EventSub] Subscription failed: 503', 30000);
  assert.ok(twitch.sessions.length >= 1, 'the program opened an EventSub session');
  await until(
    () => app.call('is_background_polling_active'),
    (r) => r.value === true,
    'the polling loop',
    30000,
  );
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);

  await redeem('d-1');
  await until(switchesToBrb, (n) => n === 1, 'the first switch to BRB', 30000);
  await until(lightOneOffs, (n) => n === 1, 'the first light change', 15000);
  assert.equal((await hue.lights())['1'].state.on, false);

  // The cycles that find the second redemption list the first again: it is not run again.
  await redeem('d-2');
  await until(lightOneOffs, (n) => n === 2, 'the second light change', 30000);
  assert.equal(switchesToBrb(), 2);

  // Refused the whole time: no subscription was ever made.
  assert.deepEqual(twitch.subscriptions, []);
  assert.deepEqual(await app.call('is_eventsub_connected'), { ok: true, value: false });
  assert.deepEqual(
    (await twitch.redemptions()).map((r) => [r.id, r.status]),
    [
      ['d-1', 'UNFULFILLED'],
      ['d-2', 'UNFULFILLED'],
    ],
  );

  // Accepted again, the next start (the page's watchdog makes one every minute while EventSub is
  // down) subscribes; what the polling acted on is left as it was.
  await twitch.acceptEventSub();
  assert.deepEqual(await app.call('start_eventsub'), { ok: true, value: true });
  const subscribed = () => twitch.subscriptions.map((s) => s.type).sort();
  await until(subscribed, (types) => types.length === 2, 'both subscriptions', 30000);
  const connected = () => app.call('is_eventsub_connected');
  await until(connected, (r) => r.value === true, 'a connected EventSub', 15000);
  assert.equal(switchesToBrb(), 2);
  assert.equal(await lightOneOffs(), 2);
});
