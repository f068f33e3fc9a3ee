// Twitch chat in the real program: signed in against the Twitch fake, the reading connection
// joins the chat server fake, a viewer's line reaches the chat store and, with notifications on,
// shows the notification window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startApp, startIrcFake, startTwitchFake, until } from './harness.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

async function mapState(display, title) {
  try {
    const { stdout } = await run('xwininfo', ['-display', display, '-name', title]);
    return stdout.match(/Map State:\s+(\S+)/)?.[1] ?? null;
  } catch {
    return null;
  }
}

test("a viewer's line reaches the chat store and shows the notification window", async (t) => {
  const twitch = await startTwitchFake();
  const irc = await startIrcFake();
  t.after(async () => {
    await irc.stop();
    await twitch.stop();
  });
  await twitch.addAccount('broadcaster-token', {
    id: '1001',
    login: 'streamer',
    display_name: 'Streamer',
    broadcaster_type: 'partner',
  });
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', 'streamer');
  const app = await startApp({
    t,
    screen: '1440x900x24',
    env: {
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
    },
  });

  const signedIn = await app.call('connect_twitch');
  assert.equal(signedIn.ok, true, JSON.stringify(signedIn));
  const joined = await app.call('connect_twitch_chat');
  assert.deepEqual(joined, { ok: true, value: { connected: true, channel: 'streamer' } });
  await irc.waitForReader('streamer');

  assert.deepEqual(await app.call('toggle_chat_notifications', { enabled: true }), { ok: true, value: null });
  await until(
    () => mapState(app.display, 'Chat Notifications'),
    (s) => s === 'IsUnMapped',
    'notification window made',
  );

  await irc.say({ channel: 'streamer', login: 'viewer', text: 'hello from chat', tags: 'color=#1E90FF;display-name=Viewer' });
  const stored = await until(
    () => app.call('get_chat_messages', { limit: 10 }),
    (r) => r.ok && r.value.length > 0,
    'the line in the store',
  );
  assert.equal(stored.value.length, 1);
  assert.deepEqual(
    [stored.value[0].platform, stored.value[0].username, stored.value[0].message, stored.value[0].color],
    ['twitch', 'Viewer', 'hello from chat', '#1E90FF'],
  );
  await until(
    () => mapState(app.display, 'Chat Notifications'),
    (s) => s === 'IsViewable',
    'notification window shown',
  );
});
