// The chat command listener in the real program: lines said in the channel are answered in it, a
// viewer's malformed word-game guess as much as a moderator's poll, which goes to Helix with the
// session the sign-in saved.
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
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', 'streamer');
  app = await startApp({
    env: {
      // The sign-in's browser is the suite's stand-in, which follows the authorize redirect.
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
    },
  });
  assert.equal((await app.call('connect_twitch')).ok, true);
  assert.deepEqual(await app.call('connect_twitch_chat'), { ok: true, value: { connected: true, channel: 'streamer' } });
  await irc.waitForReader('streamer');
});

after(async () => {
  await app?.kill();
  await irc?.stop();
  await twitch?.stop();
});

test("a viewer's guess and a moderator's poll are answered in chat", async () => {
  await irc.say({ channel: 'streamer', login: 'viewer', text: '!guess abcdef', tags: 'badges=;display-name=Viewer' });
  await irc.waitForLine(/^\d+ PRIVMSG #streamer :@Viewer Your guess 'abcdef' must be exactly 5 letters! \(6 letters\)$/);

  await irc.say({
    channel: 'streamer',
    login: 'viewer',
    text: '!poll 30 Best game? | A | B',
    tags: 'badges=vip/1;display-name=Viewer',
  });
  await irc.waitForLine(/^\d+ PRIVMSG #streamer :@Viewer Only broadcasters\/mods can create polls!$/);

  await irc.say({
    channel: 'streamer',
    login: 'mod',
    text: '!poll 30 Best game? | A | B',
    tags: 'badges=moderator/1;display-name=Mod',
  });
  await irc.waitForLine(
    /^\d+ PRIVMSG #streamer :🗳️ Poll started! 'Best game\?' - Click the poll widget on the video player to vote! \(30 seconds\)$/,
  );
  const polls = await app.call('get_polls');
  assert.equal(polls.ok, true, polls.error);
  assert.deepEqual(
    polls.value.map((p) => [p.title, p.duration, p.choices.map((c) => c.title)]),
    [['Best game?', 30, ['A', 'B']]],
  );
});
