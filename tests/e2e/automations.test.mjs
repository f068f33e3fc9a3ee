// Automations end to end against the obs-websocket and Twitch fakes: a hotkey pressed with XTest
// runs its automation while the Automations screen is shown and nowhere else, and the Channel
// Points wizard's "Automation" reward is created on Twitch and mapped in the mappings file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, startApp, startFakeObs, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';

let obs;
let twitch;
let dirs;
let app;

const supportDir = () => path.join(dirs.XDG_DATA_HOME, 'corvuline');
const count = (text) => app.lines.filter((l) => l.includes(text)).length;

before(async () => {
  [obs, twitch] = await Promise.all([startFakeObs(), startTwitchFake()]);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  dirs = makeHomeWithObs(obs.port);
  fs.mkdirSync(supportDir(), { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    path.join(supportDir(), 'settings.json'),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  fs.writeFileSync(
    path.join(supportDir(), 'automations.json'),
    JSON.stringify({
      automations: [
        {
          id: 'a-brb',
          enabled: true,
          name: 'Go BRB',
          hotkey: 'Control+Shift+J',
          steps: [{ id: 's-1', action_type: 'switch_scene', config: { scene_name: 'BRB' } }],
        },
      ],
    }),
  );
  app = await startApp({
    dirs,
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      // Nothing listens there: an EventSub start stays on this machine.
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9',
    },
  });
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: app.display } });
const switchesToBrb = (from) =>
  obs.requests.slice(from).filter((r) => r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'BRB').length;

test('a hotkey runs its automation only while the Automations screen is shown', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  await app.click('a[href="/automations"]');
  await app.waitForSelector('[data-automation="Go BRB"]');
  await app.waitForLog('[Automations] Hotkey registered successfully');
  await app.screenshot('automations.png');

  const from = obs.requests.length;
  xdotool('key', 'ctrl+shift+j');
  await until(
    () => switchesToBrb(from),
    (n) => n === 1,
    'the switch to BRB',
  );

  // On another screen the press is still announced, but nothing runs it.
  await app.click('a[href="/events"]');
  await app.waitForSelector('[data-screen="/events"]');
  const announced = count('Hotkey triggered for automation: a-brb');
  xdotool('key', 'ctrl+shift+j');
  await until(
    () => count('Hotkey triggered for automation: a-brb'),
    (n) => n === announced + 1,
    'the announcement',
  );

  // Back on the screen a press runs again; the one between left no switch behind it.
  const registered = count('[Automations] Hotkey registered successfully');
  await app.click('a[href="/automations"]');
  await app.waitForSelector('[data-automation="Go BRB"]');
  await until(
    () => count('[Automations] Hotkey registered successfully'),
    (n) => n > registered,
    'the sync',
  );
  xdotool('key', 'ctrl+shift+j');
  await until(
    () => switchesToBrb(from),
    (n) => n >= 2,
    'the second switch to BRB',
  );
  assert.equal(switchesToBrb(from), 2);
});

test('an Automation reward made in the wizard is created on Twitch and mapped to its automation', async () => {
  await app.click('a[href="/points"]');
  await app.waitForSelector('[data-testid="new-reward"]', 20000);
  await app.click('[data-testid="new-reward"]');
  await app.click('[data-category="automation"]');
  await app.waitForSelector('[data-panel="automation"] option[value="a-brb"]');
  await app.setField('[data-panel="automation"] select', 'a-brb');
  await app.click('[data-testid="create-reward"]');
  assert.match(
    await app.waitForSelector('[data-testid="message-area"] [data-tone="success"]'),
    /Automation reward "Trigger: Go BRB" created! It will trigger the "Go BRB" automation when redeemed\./,
  );

  const made = (await twitch.rewards()).find((r) => r.title === 'Trigger: Go BRB');
  assert.ok(made, 'the reward is on Twitch');
  assert.equal(made.background_color, '#ec4899');
  const mappings = JSON.parse(fs.readFileSync(path.join(supportDir(), 'reward_automation_mappings.json'), 'utf8'));
  assert.deepEqual(mappings, { mappings: { [made.id]: 'a-brb' } });
});
