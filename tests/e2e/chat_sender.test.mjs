// The chat sending connection in the real program: the header's "Chat Bot" pill while the chat
// server fake refuses the sender's reconnect and once a line goes through again, and the Settings
// bot row moving the sender to the bot account.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startIrcFake, startTwitchFake } from './harness.mjs';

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
  await twitch.addAccount('bot-token', { id: '2002', login: 'helperbot', display_name: 'HelperBot' });
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', 'streamer');
  await irc.token('bot-token', 'helperbot');
  app = await startApp({
    env: {
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
    },
  });
  assert.equal((await app.call('connect_twitch')).ok, true);
  assert.deepEqual(await app.call('connect_twitch_chat'), { ok: true, value: { connected: true, channel: 'streamer' } });
});

after(async () => {
  await app?.kill();
  await irc?.stop();
  await twitch?.stop();
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The pill as the streamer sees it: its label, drawn colour and tooltip.
const pill = () =>
  app.evaluate(`(() => {
    const el = document.querySelector('[data-status="Chat Bot"]');
    return el ? JSON.stringify({ label: el.textContent, color: getComputedStyle(el).color, title: el.title }) : null;
  })()`);

// Resolves with the pill once `done` holds for it (the header asks the back end every 2 s).
async function pillUntil(done, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = JSON.parse((await pill()) ?? 'null');
    if (last && done(last)) return last;
    await pause(100);
  }
  assert.fail(`${what}: the pill is ${JSON.stringify(last)}`);
}

test('the pill shows the lost sender in red and clears once a line goes through', async () => {
  await pillUntil((p) => p.label === 'Chat Bot' && p.title === 'Chat bot ready', 'ready');

  // The server goes away and does not take the sender back: the close counts as a failed write.
  await irc.refuse(true);
  await irc.close();
  // The pill follows every change: the failed write first, then the refused reconnection.
  const lost = await pillUntil((p) => p.title === 'Error: Failed to connect: Connection refused', 'reconnect refused');
  assert.match(lost.label, /^Chat Bot \(\d+\)$/);
  assert.equal(lost.color, 'rgb(239, 68, 68)');

  await irc.refuse(false);
  const started = await app.call('start_wordle_game_with_announcement');
  assert.equal(started.ok, true, JSON.stringify(started));
  await irc.waitForLine(/^\d+ PRIVMSG #streamer :🎮 New Word Rush started! Type !guess WORD to play!$/);
  const back = await pillUntil((p) => p.title === 'Chat bot ready', 'ready again');
  assert.equal(back.label, 'Chat Bot');
});

test("the bot row's Connect moves the sender to the bot's login", async () => {
  await app.goTo('/settings');
  await app.waitForSelector('[data-row="Twitch Bot Account"] .configure-button');
  await twitch.grant('bot-token');
  await app.click('[data-row="Twitch Bot Account"] .configure-button');
  await irc.waitForLine(/^\d+ NICK helperbot$/);
  await irc.waitForLine(/^\d+ PASS oauth:bot-token$/);
  await pillUntil((p) => p.title === 'Chat bot ready', 'ready as the bot');
});
