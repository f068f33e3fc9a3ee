// The header's "Chat Bot" pill in the real program while the chat server refuses every
// connection: signed out it says so, a refused chat connect shows in red with its reason, and a
// connect that gets through again makes the bot ready.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startIrcFake, startTwitchFake, until } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let app;
let twitch;
let irc;

before(async () => {
  twitch = await startTwitchFake();
  irc = await startIrcFake();
  await twitch.addAccount('broadcaster-token', {
    id: '1001',
    login: 'streamer',
    display_name: 'Streamer',
    broadcaster_type: 'partner',
  });
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', 'streamer');
  await irc.refuse(true);
  app = await startApp({
    env: {
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
    },
  });
});

after(async () => {
  await app?.kill();
  await irc?.stop();
  await twitch?.stop();
});

// The pill as the streamer sees it: its label, colour and tooltip.
const pill = async () =>
  JSON.parse(
    await app.evaluate(`(() => {
      const el = document.querySelector('[data-status="Chat Bot"]');
      return JSON.stringify(el ? { label: el.textContent, color: el.style.color ? getComputedStyle(el).color : '', title: el.title } : null);
    })()`),
  );
const pillUntil = (done, what) => until(pill, (p) => !!p && done(p), what);

test('signed out, the pill says so rather than that the bot starts', async () => {
  const out = await pillUntil((p) => p.title === 'Not signed in to Twitch', 'signed out');
  assert.equal(out.label, 'Chat Bot');
  assert.equal(out.color, '', 'grey like the other dots, not the yellow of starting');
});

test("a refused chat connect is the bot's error, and a good one clears it", async () => {
  assert.equal((await app.call('connect_twitch')).ok, true);
  const refused = await app.call('connect_twitch_chat');
  assert.equal(refused.ok, false);
  assert.match(refused.error, /^Failed to connect to Twitch IRC: /);

  const red = await pillUntil((p) => p.title.startsWith('Error: '), 'the refusal shown');
  assert.equal(red.title, `Error: ${refused.error}`);
  assert.equal(red.color, 'rgb(239, 68, 68)');
  assert.equal(red.label, 'Chat Bot');
  // The error is the back end's own, not only the page's.
  const status = await app.call('get_chat_bot_status');
  assert.deepEqual(status, { ok: true, value: { ready: false, reconnect_count: 0, last_error: refused.error } });

  await irc.refuse(false);
  assert.deepEqual(await app.call('connect_twitch_chat'), { ok: true, value: { connected: true, channel: 'streamer' } });
  const ready = await pillUntil((p) => p.title === 'Chat bot ready', 'ready once the server takes it');
  assert.equal(ready.label, 'Chat Bot');
});
