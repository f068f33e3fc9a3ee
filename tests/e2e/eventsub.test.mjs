// EventSub in the real program: with a saved sign-in, the page's watchdog opens one session on the
// Twitch fake's EventSub service, both subscriptions are made for that session, and the back end
// answers that it is connected.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, startTwitchFake } from './harness.mjs';

const TOKEN = 'e2e-eventsub-token';
const USER_ID = '141981764';

let fake;
let dataHome;
let app;

before(async () => {
  fake = await startTwitchFake();
  await fake.addAccount(TOKEN, { id: USER_ID, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'partner' });
  dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-e2e-data-'));
  fs.mkdirSync(path.join(dataHome, 'corvuline'), { mode: 0o700 });
  fs.writeFileSync(
    path.join(dataHome, 'corvuline', 'settings.json'),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: USER_ID, user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  app = await startApp({
    env: {
      XDG_DATA_HOME: dataHome,
      CORVULINE_HELIX_URL: fake.url,
      CORVULINE_TWITCH_ID_URL: fake.url,
      CORVULINE_EVENTSUB_URL: fake.eventsubUrl,
    },
  });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dataHome) fs.rmSync(dataHome, { recursive: true, force: true });
});

async function until(done, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await done())) {
    if (Date.now() > deadline) throw new Error(`no ${what} within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('the watchdog opens one EventSub session with both subscriptions', async () => {
  await until(() => fake.subscriptions.length >= 2, 'subscriptions');
  assert.equal(fake.sessions.length, 1, JSON.stringify(fake.sessions));
  const [session] = fake.sessions;
  assert.deepEqual(fake.subscriptions.map((s) => s.type).sort(), [
    'channel.channel_points_custom_reward_redemption.add',
    'channel.raid',
  ]);
  assert.ok(fake.subscriptions.every((s) => s.session === session));
  await until(async () => (await app.call('is_eventsub_connected')).value === true, 'connected EventSub');
  assert.deepEqual(await app.call('is_background_polling_active'), { ok: true, value: true });
});
