// The Smart Raid screen end to end against the Twitch fake's Helix directory: the targets shown
// in the back end's order, a raid started from a card reaching Twitch and the history, and a
// hidden channel leaving at once. The web view resolves no name but loopback ones, so neither
// the fake's image addresses nor the letter-avatar service are fetched.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';

let twitch;
let dirs;
let app;

const supportDir = () => path.join(dirs.XDG_DATA_HOME, 'corvuline');
const cardIds = () => app.evaluate(`[...document.querySelectorAll('[data-candidate]')].map((c) => c.dataset.candidate)`);

before(async () => {
  twitch = await startTwitchFake();
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  const live = (title, viewers) => ({
    game_id: '509660',
    game_name: 'Art',
    title,
    viewer_count: viewers,
    started_at: '2026-12-15T01:00:00Z',
  });
  await twitch.otherChannel({
    id: '1001',
    login: 'mutua',
    name: 'Mutua',
    profile_image_url: 'https://img.example/mutua.png',
    live: live('Painting 🎨', 300),
  });
  await twitch.otherChannel({ id: '1002', login: 'brushy', name: 'Brushy', live: live('Sketching', 900) });
  await twitch.otherChannel({ id: '1003', login: 'quill', name: 'Quill', live: live('Ink', 120) });
  for (const id of ['1001', '1002', '1003']) await twitch.follow(BROADCASTER, id);
  await twitch.follow('1001', BROADCASTER);

  dirs = makeHome();
  fs.mkdirSync(supportDir(), { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    path.join(supportDir(), 'settings.json'),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  app = await startApp({
    dirs,
    // Every name but loopback's fails to resolve inside the web view.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost'],
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9',
    },
  });
});

after(async () => {
  await app?.kill();
  await twitch?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

test('shows the targets in the back end order, raids one and hides another', async () => {
  await app.click('a[href="/raid"]');
  await app.waitForSelector('[data-screen="/raid"] [data-candidate]');
  const answer = await app.call('get_raid_candidates');
  assert.ok(answer.ok, answer.error);
  const order = answer.value.map((c) => c.userId);
  assert.equal(order.length, 3);
  assert.deepEqual(await until(cardIds, (ids) => ids.length === 3, 'three cards'), order);

  await app.click('[data-candidate="1001"] .raid-now');
  assert.equal(await app.waitForSelector('[data-testid="raid-banner"]').then((t) => t.includes('Raid Starting...')), true);
  const raids = await until(
    () => twitch.raids(),
    (r) => r.length === 1,
    'the raid at Twitch',
  );
  assert.deepEqual(raids, [{ from_broadcaster_id: BROADCASTER, to_broadcaster_id: '1001' }]);
  assert.match(await app.waitForSelector('[data-history="1001"]'), /Raided Mutua/);
  const history = JSON.parse(fs.readFileSync(path.join(supportDir(), 'raid_history.json'), 'utf8'));
  assert.equal(history.outgoing.length, 1);
  assert.deepEqual(
    { userId: history.outgoing[0].userId, displayName: history.outgoing[0].displayName, raidType: history.outgoing[0].raidType },
    { userId: '1001', displayName: 'Mutua', raidType: 'outgoing' },
  );

  // Hide takes the card away at once, before anything is read again.
  await app.click('[data-candidate="1003"] .raid-hide');
  await until(cardIds, (ids) => !ids.includes('1003'), 'the hidden card gone');
  const lists = await app.call('get_raid_preferences');
  assert.deepEqual(
    lists.value.excluded.map((e) => e.userId),
    ['1003'],
  );

  // The raid is withdrawn from the banner.
  await app.click('[data-testid="raid-banner"] button');
  await until(
    () => app.evaluate(`!document.querySelector('[data-testid="raid-banner"]')`),
    (gone) => gone,
    'the banner gone',
  );
});
