// A short stream night with the outages a stream meets: OBS restarts in the middle of a viewer's
// timed switch, and the light bridge drops off the network for 20 seconds. Viewers redeem the
// scene-switch and light rewards through Twitch before, during and after each outage, and the
// polling loop is the road they take. Checked at the fakes when the night is over: every
// redemption that played is fulfilled and every one that could not is refunded (none is left
// waiting), OBS is back on the master scene and the lights on the base scene.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, saveHuePairing, startApp, startFakeObs, startHueFake, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';
const SWITCH_REWARD = 'r-brb';
const LIGHT_REWARD = 'r-party';
const BRIDGE_AWAY_MS = 20000;

// The base scene and the viewers' one light up the same lamps differently.
const SCENES = {
  relax01: {
    name: 'Relax',
    type: 'GroupScene',
    group: '1',
    lights: ['1', '2'],
    lightstates: { 1: { on: true, bri: 144, ct: 447 }, 2: { on: true, bri: 144 } },
  },
  party03: {
    name: 'Party',
    type: 'GroupScene',
    group: '1',
    lights: ['1', '2'],
    lightstates: { 1: { on: true, bri: 254, ct: 153 }, 2: { on: true, bri: 40 } },
  },
};

let obs;
let twitch;
let hue;
let dirs;
let app;

before(async () => {
  [obs, twitch, hue] = await Promise.all([startFakeObs(), startTwitchFake(), startHueFake()]);
  await hue.setScenes(SCENES);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  await twitch.addReward({ id: SWITCH_REWARD, title: 'Be Right Back', cost: 300 });
  await twitch.addReward({ id: LIGHT_REWARD, title: 'Party Lights', cost: 500 });
  dirs = makeHomeWithObs(obs.port);
  saveHuePairing(dirs, hue.bridge, await hue.addUser());
  const support = path.join(dirs.XDG_DATA_HOME, 'corvuline');
  fs.mkdirSync(support, { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    path.join(support, 'settings.json'),
    JSON.stringify(
      {
        twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' },
        scene_switch_configs: [
          {
            reward_id: SWITCH_REWARD,
            reward_title: 'Be Right Back',
            target_scene: 'BRB',
            auto_fulfill: true,
            duration_seconds: 4,
            return_scene: null,
          },
        ],
        smart_home_configs: [
          {
            reward_id: LIGHT_REWARD,
            reward_title: 'Party Lights',
            hue_scene_id: 'party03',
            hue_group_id: '1',
            auto_fulfill: true,
            duration_seconds: 4,
            return_scene_id: 'relax01',
          },
        ],
      },
      null,
      2,
    ),
    { mode: 0o600 },
  );
  // EventSub meets the harness's closed port: the polling loop brings every redemption.
  app = await startApp({ dirs, env: { CORVULINE_HELIX_URL: twitch.url, CORVULINE_TWITCH_ID_URL: twitch.url } });
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop(), hue?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
let viewer = 0;

async function redeem(id, reward) {
  await twitch.addRedemption({
    id,
    reward_id: reward,
    user_name: `viewer${++viewer}`,
    redeemed_at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    user_input: '',
  });
}

const statusOf = async (id) => (await twitch.redemptions()).find((r) => r.id === id)?.status;
const settled = (id, status, what) => {
  const read = () => statusOf(id);
  return until(read, (s) => s === status, `${what}: ${id} ${status}`, 30000);
};
const obsScene = () => obs.programScene();
const obsShows = (scene, what) => until(obsScene, (s) => s === scene, what, 45000);
const switchesToBrb = () => obs.requests.filter((r) => r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'BRB').length;
// The scenes recalled at the bridge, oldest first.
const recalls = async () =>
  (await hue.requests())
    .filter((r) => r.method === 'PUT' && /\/groups\/1\/action$/.test(r.target))
    .map((r) => JSON.parse(r.body).scene);
const recalledLast = (scene, what) => until(recalls, (r) => r.at(-1) === scene, what, 45000);
const onScene = (lights, scene) =>
  Object.entries(SCENES[scene].lightstates).every(([id, state]) =>
    Object.entries(state).every(([key, value]) => lights[id].state[key] === value),
  );

// OBS goes away while a viewer's switch is on screen: its return waits for OBS, and a switch due
// while OBS is away is refunded.
async function scenesTrack() {
  await redeem('s-before', SWITCH_REWARD);
  await settled('s-before', 'FULFILLED', 'a switch before the restart');
  await obsShows('Main', 'OBS back on Main after the first switch');

  const shown = switchesToBrb();
  await redeem('s-on-screen', SWITCH_REWARD);
  await until(switchesToBrb, (n) => n > shown, 'the switch on screen', 30000);
  await obs.crash();
  await redeem('s-during', SWITCH_REWARD);
  await settled('s-during', 'CANCELED', 'a switch while OBS is away');
  await obs.listen();
  await obsShows('Main', 'OBS back on Main after the restart');

  await redeem('s-after', SWITCH_REWARD);
  await settled('s-after', 'FULFILLED', 'a switch after the restart');
}

// The bridge goes away while a viewer's light change is showing: its return waits for the
// bridge, and a change asked for while the bridge is away is refunded.
async function lightsTrack() {
  await redeem('l-before', LIGHT_REWARD);
  await settled('l-before', 'FULFILLED', 'a light change before the outage');
  await recalledLast('relax01', 'the base scene after the first change');

  await redeem('l-showing', LIGHT_REWARD);
  await settled('l-showing', 'FULFILLED', 'the light change showing');
  await hue.goAway();
  const awayAt = Date.now();
  await redeem('l-during', LIGHT_REWARD);
  await settled('l-during', 'CANCELED', 'a light change while the bridge is away');
  await pause(Math.max(0, BRIDGE_AWAY_MS - (Date.now() - awayAt)));
  await hue.comeBack();
  await recalledLast('relax01', 'the base scene once the bridge is back');

  await redeem('l-after', LIGHT_REWARD);
  await settled('l-after', 'FULFILLED', 'a light change after the outage');
}

test('a night with OBS restarted and the bridge away charges only what played and ends on the base scenes', async () => {
  const polling = () => app.call('is_background_polling_active');
  await until(polling, (r) => r.value === true, 'the polling loop', 30000);
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  for (const [name, args] of [
    ['set_master_obs_scene', { sceneName: 'Main' }],
    ['set_master_hue_scene', { sceneId: 'relax01', groupId: '1' }],
  ]) {
    const set = await app.call(name, args);
    assert.equal(set.ok, true, set.error);
  }

  await Promise.all([scenesTrack(), lightsTrack()]);

  // Nothing charged that did not play, nothing left waiting.
  assert.deepEqual(Object.fromEntries((await twitch.redemptions()).map((r) => [r.id, r.status])), {
    's-before': 'FULFILLED',
    'l-before': 'FULFILLED',
    's-on-screen': 'FULFILLED',
    'l-showing': 'FULFILLED',
    's-during': 'CANCELED',
    'l-during': 'CANCELED',
    's-after': 'FULFILLED',
    'l-after': 'FULFILLED',
  });
  // What played reached the peers once each; what was refunded never did.
  assert.equal(switchesToBrb(), 3);
  assert.equal((await recalls()).filter((s) => s === 'party03').length, 3);

  await obsShows('Main', 'OBS on the master scene');
  await recalledLast('relax01', 'the base scene recalled last');
  assert.ok(onScene(await hue.lights(), 'relax01'), 'the lamps show the base scene');
});
