// YouTube live chat in the real program against the Data API fake: the settings saved from the
// page, the live broadcast found from a handle, the chat connected (its history not replayed),
// and the streamer's key in none of the program's output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, startYouTubeFake } from './harness.mjs';

const KEY = 'e2e-Key_7qZ';

test('the page saves the settings, finds the broadcast and connects its chat', async (t) => {
  const youtube = await startYouTubeFake();
  t.after(() => youtube.stop());
  await youtube.addKey(KEY);
  await youtube.channel({ id: 'UCe2eStreamer000000000000', handle: 'streamer' });
  await youtube.live({ channel: 'UCe2eStreamer000000000000', video: 'vid-live', chat: 'chat-live' });
  await youtube.message({ chat: 'chat-live', author: 'Early', text: 'before the connect' });
  const app = await startApp({ t, env: { CORVULINE_YOUTUBE_URL: youtube.url } });
  // The page's start-up restore connects a saved setup itself: it must have passed that step
  // before the test saves one, or the two connects race.
  await app.waitForLog('🚀 App startup complete', 30000);

  const idle = await app.call('get_youtube_chat_status');
  assert.deepEqual(idle, { ok: true, value: { connected: false, connecting: false, video_id: null, error: null } });

  const found = await app.call('detect_youtube_live_divede', { apiKey: KEY, channelId: '@streamer' });
  assert.deepEqual(found, { ok: true, value: 'vid-live' });
  const settings = { api_key: KEY, video_id: found.value, channel_id: '@streamer', enabled: true };
  assert.deepEqual(await app.call('save_youtube_settings_cmd', { settings }), { ok: true, value: null });
  assert.deepEqual(await app.call('get_youtube_settings'), { ok: true, value: settings });

  assert.deepEqual(await app.call('connect_youtube_chat'), { ok: true, value: true });
  await app.waitForLog('🔴 [YouTube] Skipping 1 historical messages');
  const connected = await app.call('get_youtube_chat_status');
  assert.deepEqual(connected.value, { connected: true, connecting: false, video_id: 'vid-live', error: null });
  assert.deepEqual(await app.call('get_chat_messages', { limit: 10 }), { ok: true, value: [] });

  assert.deepEqual(await app.call('disconnect_youtube_chat'), { ok: true, value: null });
  assert.equal((await app.call('get_youtube_chat_status')).value.connected, false);

  // An ended broadcast: the connect fails and leaves the status idle.
  await youtube.end('vid-live');
  const ended = await app.call('connect_youtube_chat');
  assert.deepEqual(ended, {
    ok: false,
    error: 'Failed to get live chat ID: Video is not a live stream or chat is not active',
  });
  assert.equal(app.lines.filter((l) => l.includes(KEY)).length, 0, 'the key shows in the output');
});
