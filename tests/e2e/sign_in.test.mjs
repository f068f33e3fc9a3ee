// The Twitch sign-in through the real callback listener, with the callback page run in headless
// Chromium as the streamer's browser would run it. The desktop's browser is a stand-in on PATH
// that only notes the authorize address; the test hands that address to Chromium, which follows
// the Twitch fake's redirect to the listener. A stale tab (an answer with another sign-in's
// state) is refused while the sign-in waits on for its own answer; of two clicks on Connect, the
// first tab is told it was replaced and the second one signs in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, startChromium, startTwitchFake, until } from './harness.mjs';

const ROW = '.connection-row[data-row="Twitch"]';
const CONNECT = `${ROW} .configure-button`;
const LINE = `${ROW} .row-description`;

let app;
let dirs;
let twitch;
let chromium;
let openedFile;

before(async () => {
  twitch = await startTwitchFake();
  await twitch.addAccount('broadcaster-token', {
    id: '1001',
    login: 'streamer',
    display_name: 'Streamer',
    broadcaster_type: 'partner',
  });
  await twitch.grant('broadcaster-token');
  chromium = await startChromium();

  dirs = makeHome();
  const bin = path.join(dirs.HOME, 'bin');
  fs.mkdirSync(bin);
  openedFile = path.join(bin, 'opened');
  // The desktop's browser: notes what it was asked to open.
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`, { mode: 0o755 });
  app = await startApp({
    dirs,
    env: { PATH: `${bin}:${process.env.PATH}`, CORVULINE_TWITCH_ID_URL: twitch.url, CORVULINE_HELIX_URL: twitch.url },
  });
  await app.goTo('/settings');
  await app.waitForSelector(CONNECT);
});

after(async () => {
  await app?.kill();
  await chromium?.stop();
  await twitch?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const text = (sel) => `document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`;
const opened = () => (fs.existsSync(openedFile) ? fs.readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []);

// Clicks Connect and answers the authorize address the program opened.
async function clickConnect() {
  const before = opened().length;
  await app.click(CONNECT);
  const list = await until(opened, (l) => l.length === before + 1, 'the authorize address opened in the browser');
  return list.at(-1);
}

// The callback page in Chromium once its script has heard the listener: [status, detail].
async function callbackPage(url, shot) {
  const tab = await chromium.open(url);
  const shown = await until(
    () => tab.evaluate(`[${text('#status')}, ${text('#detail')}, location.pathname]`).catch(() => null),
    // Without a status the page is still being parsed.
    (v) => v !== null && v[2] === '/auth/callback' && v[0] !== null && v[0] !== 'Connecting to Corvuline...',
    `the callback page of ${url}`,
    20000,
  );
  await tab.screenshot(shot);
  return shown.slice(0, 2);
}

test("a stale tab's answer is refused, and the sign-in waits on for its own", async () => {
  const authorize = await clickConnect();
  await until(
    () => app.evaluate(text(LINE)),
    (t) => t === 'Connecting...',
    'the row connecting',
  );
  // The tab of an earlier Connect: the same listener, another sign-in's state.
  const stale = authorize.replace(/([?&]state=)[0-9a-f]+/, `$1${'0'.repeat(64)}`);
  assert.notEqual(stale, authorize);
  assert.deepEqual(await callbackPage(stale, 'sign-in-stale-tab.png'), [
    'Authorization Failed',
    'The answer did not match this sign-in; click Connect again',
  ]);
  assert.equal((await app.call('get_twitch_status')).value.connected, false);
  assert.equal(await app.evaluate(text(LINE)), 'Connecting...');
  // The right tab, after it: this sign-in's own answer still signs in.
  assert.deepEqual(await callbackPage(authorize, 'sign-in-after-stale-tab.png'), ['Connected!', 'You can close this window.']);
  await until(
    () => app.evaluate(text(LINE)),
    (t) => t === 'Connected as Streamer',
    'the row signed in',
  );
  // Signed out again for the next test, which starts from Connect.
  await app.call('disconnect_twitch');
  await until(
    () => app.evaluate(text(LINE)),
    (t) => t !== 'Connected as Streamer',
    'the row signed out',
  );
  await app.waitForSelector(CONNECT);
});

test('of two clicks on Connect, the first tab is told it was replaced and the second signs in', async () => {
  const first = await clickConnect();
  const second = await clickConnect();
  assert.notEqual(new URL(first).searchParams.get('state'), new URL(second).searchParams.get('state'));

  assert.deepEqual(await callbackPage(first, 'sign-in-replaced.png'), [
    'Authorization Failed',
    'This sign-in was replaced by a newer one',
  ]);
  assert.equal((await app.call('get_twitch_status')).value.connected, false);

  assert.deepEqual(await callbackPage(second, 'sign-in-connected.png'), ['Connected!', 'You can close this window.']);
  await until(
    () => app.evaluate(text(LINE)),
    (t) => t === 'Connected as Streamer',
    'the row signed in',
  );
  const status = await app.call('get_twitch_status');
  assert.equal(status.value.connected, true);
  assert.equal(status.value.user_name, 'Streamer');
});
