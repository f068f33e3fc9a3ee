// The Dashboard end to end against the Twitch fake: the saved sign-in is restored, the live
// stream's viewers show, and a title edit with a category picked from the search is saved on the
// service and read back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, startTwitchFake } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const CLIENT_ID = 'q8n2kx7cwd0rj5pt3vfa9hye6mgb1s';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

let fake;
let dataHome;
let app;

before(async () => {
  // A partner's channel, live for an hour, and the categories its search knows.
  fake = await startTwitchFake();
  await fake.addAccount(TOKEN, { id: '141981764', login: 'corvus', display_name: 'Corvus', broadcaster_type: 'partner' });
  await fake.channel({
    broadcaster_id: '141981764',
    broadcaster_login: 'corvus',
    broadcaster_name: 'Corvus',
    game_id: '509658',
    game_name: 'Just Chatting',
    title: 'Morning coffee',
    tags: ['English'],
    partner: true,
  });
  await fake.categories([
    { box_art_url: 'https://static-cdn.example/jc.jpg', name: 'Just Chatting', id: '509658' },
    { box_art_url: 'https://static-cdn.example/chess.jpg', name: 'Chess', id: '743' },
    { box_art_url: 'https://static-cdn.example/cv.jpg', name: 'Chess Variants', id: '1811' },
  ]);
  await fake.live({ viewer_count: 4321, started_at: new Date(Date.now() - 3600e3).toISOString().replace(/\.\d+Z$/, 'Z') });
  // A broadcaster who signed in before: the settings file holds the session.
  dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-e2e-data-'));
  fs.mkdirSync(path.join(dataHome, 'corvuline'), { mode: 0o700 });
  fs.writeFileSync(
    path.join(dataHome, 'corvuline', 'settings.json'),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: '141981764', user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  app = await startApp({
    env: { XDG_DATA_HOME: dataHome, CORVULINE_HELIX_URL: fake.url, CORVULINE_TWITCH_ID_URL: fake.url },
  });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dataHome) fs.rmSync(dataHome, { recursive: true, force: true });
});

// Waits until an expression in the page gives `expected`.
async function waitForValue(expression, expected, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await app.evaluate(expression);
    if (last === expected) return;
    await pause(100);
  }
  assert.equal(last, expected, expression);
}

// Replaces an input's text by typing, as the streamer would: focus, select all, type over it.
async function retype(sel, text) {
  await app.click(sel);
  await app.evaluate(
    `(() => { const el = document.querySelector(${JSON.stringify(sel)}); el.focus(); el.select(); return true; })()`,
  );
  const { Input } = app.page.client;
  for (const ch of text) {
    await Input.dispatchKeyEvent({ type: 'keyDown', key: ch, text: ch, unmodifiedText: ch });
    await Input.dispatchKeyEvent({ type: 'keyUp', key: ch });
  }
  assert.equal(await app.evaluate(`document.querySelector(${JSON.stringify(sel)}).value`), text);
}

test('the Dashboard shows the live viewers, saves a title and a picked category', async () => {
  await app.waitForSelector('[data-testid="channel-title"]', 30000);
  await waitForValue('document.querySelector(\'[data-testid="viewer-count"]\').textContent', (4321).toLocaleString('en-US'));
  assert.match(await app.evaluate('document.querySelector(\'[data-testid="divede-time"]\').textContent'), /^\d+:\d\d:\d\d$/);
  await waitForValue('document.querySelector(\'[data-testid="channel-title"]\').textContent', 'Morning coffee');
  assert.equal(await app.evaluate('document.querySelector(\'[data-testid="channel-category"]\').textContent'), 'Just Chatting');

  await app.click('[data-testid="edit-channel"]');
  await app.waitForSelector('input[placeholder="Enter stream title..."]');
  await retype('input[placeholder="Enter stream title..."]', 'Late night chess');
  await retype('input[placeholder="Search category..."]', 'Che');
  // The search follows the typing: the list settles on the answer for the whole text.
  await waitForValue(
    'JSON.stringify([...document.querySelectorAll(".category-results li")].map((li) => li.textContent))',
    JSON.stringify(['Chess', 'Chess Variants']),
  );
  await app.click('.category-results li:first-child');
  await waitForValue('document.querySelector(\'input[placeholder="Search category..."]\').value', 'Chess');
  await retype('input[placeholder="english, coding, creative..."]', 'chess, latenight');
  await app.screenshot('dashboard-editing.png');

  await app.click('[data-testid="save-channel"]');
  await waitForValue('document.querySelector(\'[data-testid="channel-title"]\')?.textContent', 'Late night chess');
  assert.equal(await app.evaluate('document.querySelector(\'[data-testid="channel-category"]\').textContent'), 'Chess');
  await app.screenshot('dashboard-saved.png');

  // What the service now holds.
  const res = await fetch(`${fake.url}/helix/channels?broadcaster_id=141981764`, {
    headers: { Authorization: `Bearer ${TOKEN}`, 'Client-Id': CLIENT_ID },
  });
  const channel = (await res.json()).data[0];
  assert.deepEqual(
    [channel.title, channel.game_id, channel.game_name, channel.tags],
    ['Late night chess', '743', 'Chess', ['chess', 'latenight']],
  );
});
