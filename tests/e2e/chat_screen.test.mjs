// The Chat screen and the Settings screen's YouTube panel on the real program, against the Twitch,
// chat server and YouTube fakes: what opening the Chat screen connects, the live list and its
// limit, the settings it saves, and the YouTube dialog's detection, saves and connects.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startIrcFake, startTwitchFake, startYouTubeFake, until } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const KEY = 'e2e-Key_9xQ';
const CHANNEL = 'UCe2eStreamer000000000000';
const VIDEO = 'dQw4w9WgXcQ';
let app;
let twitch;
let irc;
let youtube;

before(async () => {
  twitch = await startTwitchFake();
  irc = await startIrcFake();
  youtube = await startYouTubeFake();
  await twitch.addAccount('broadcaster-token', { id: '1001', login: 'streamer', display_name: 'Streamer' });
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', 'streamer');
  await youtube.addKey(KEY);
  await youtube.channel({ id: CHANNEL, handle: 'streamer' });
  await youtube.live({ channel: CHANNEL, video: VIDEO, chat: 'chat-live' });
  app = await startApp({
    env: {
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
      CORVULINE_YOUTUBE_URL: youtube.url,
    },
  });
  await app.waitForLog('🚀 App startup complete', 30000);
});

after(async () => {
  await app?.kill();
  await Promise.all([irc?.stop(), twitch?.stop(), youtube?.stop()]);
});

/** Leaves the screen and opens the Chat screen afresh; resolves once its opening has ended. */
async function openChat() {
  await app.goTo('/help');
  await app.waitForSelector('.app-content [data-screen="/help"]');
  await app.goTo('/chat');
  await app.waitForSelector('[data-screen="/chat"][data-opened="true"]', 20000);
}

async function openSettings() {
  await app.goTo('/help');
  await app.waitForSelector('.app-content [data-screen="/help"]');
  await app.goTo('/settings');
  await app.waitForSelector('[data-row="YouTube Live"]', 20000);
}

const text = (sel) => app.evaluate(`document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`);
const names = () => app.evaluate(`[...document.querySelectorAll('.chat-line-name')].map((n) => n.textContent)`);
const pill = (source) => text(`[data-source="${source}"] .chat-pill`);
const value = (sel) => app.evaluate(`document.querySelector(${JSON.stringify(sel)})?.value ?? null`);
const disabled = (sel) => app.evaluate(`document.querySelector(${JSON.stringify(sel)}).disabled`);
const readingConnections = () => irc.lines.filter((l) => /^\d+ CAP REQ /.test(l)).length;
const dataFile = (name) => path.join(app.home, '.corvuline', name);
const readJson = (name) => JSON.parse(fs.readFileSync(dataFile(name), 'utf8'));
const readOrNull = (name) => (fs.existsSync(dataFile(name)) ? fs.readFileSync(dataFile(name), 'utf8') : null);

// Clicks the first element under `scope` whose text is `label`.
async function clickText(scope, label) {
  const marked = await app.evaluate(`(() => {
    const el = [...document.querySelectorAll(${JSON.stringify(`${scope} button, ${scope} [role=switch]`)})]
      .find((b) => b.textContent.trim() === ${JSON.stringify(label)} || b.getAttribute('aria-label') === ${JSON.stringify(label)});
    if (!el) return false;
    el.setAttribute('data-e2e-click', '1');
    return true;
  })()`);
  assert.ok(marked, `no ${label} in ${scope}`);
  await app.click('[data-e2e-click]');
  // The click may have closed what held the element.
  await app.evaluate(`document.querySelector('[data-e2e-click]')?.removeAttribute('data-e2e-click'), true`);
}

async function say(from, to) {
  for (let i = from; i <= to; i++) await irc.say({ channel: 'streamer', login: `viewer${i}`, text: `line ${i}` });
}

const storedCount = async () => (await app.call('get_chat_messages', { limit: 500 })).value.length;

test('opening starts Twitch chat only for a signed-in streamer whose chat is down', async () => {
  await openChat();
  assert.equal(readingConnections(), 0, 'signed out, nothing connects');
  assert.equal(await pill('Twitch'), 'Disconnected');
  assert.equal(await pill('YouTube'), 'Not setup');
  assert.equal(await text('.chat-overlay-url code'), `http://localhost:${app.overlayPort}/chat`);

  assert.equal((await app.call('connect_twitch')).ok, true);
  await openChat();
  await until(
    () => app.call('get_chat_status'),
    (r) => r.value?.connected,
    'chat connected by the screen',
  );
  await until(
    async () => readingConnections(),
    (n) => n >= 1,
    'the reading connection at the server',
  );
  await irc.waitForReader('streamer');
  assert.equal(readingConnections(), 1);
  await openChat();
  assert.equal(readingConnections(), 1, 'a running chat is not connected again');
});

test('the list shows the newest lines, follows its limit and clears only itself', async () => {
  await app.goTo('/help');
  await say(1, 250);
  await until(storedCount, (n) => n === 250, 'the lines in the store');
  await openChat();
  let shown = await names();
  assert.equal(shown.length, 100);
  assert.deepEqual([shown[0], shown[99]], ['viewer151', 'viewer250']);
  assert.equal(await text('[data-pill="status"]'), 'Connected');
  assert.equal(await pill('Twitch'), 'Active');

  await say(251, 251);
  shown = await until(names, (n) => n.at(-1) === 'viewer251', 'the new line');
  assert.deepEqual([shown.length, shown[0]], [100, 'viewer152']);
  assert.equal(await text('[data-stat="Chatters"] strong'), '100');

  await clickText('.chat-header', 'Settings');
  await app.setField('input[aria-label="Max Messages"]', '50');
  assert.equal((await names()).length, 100, 'the limit applies from the next line');
  await say(252, 252);
  shown = await until(names, (n) => n.at(-1) === 'viewer252', 'the line after the new limit');
  assert.deepEqual([shown.length, shown[0]], [50, 'viewer203']);
  await clickText('.chat-settings', 'Done');

  await clickText('.chat-header', 'Clear');
  await app.waitForSelector('.chat-empty');
  assert.equal(await text('[data-stat="Messages"] strong'), '0');
  await openChat();
  assert.equal((await names()).at(-1), 'viewer252', 'the store kept its lines');
});

test('a burst of 100 lines a second reaches the screen whole and in order, and the list keeps following', async () => {
  await openChat();
  // Every row as it goes into the list, in order: the list itself keeps only its newest 100.
  await app.evaluate(`(() => {
    const rows = window.__e2eRows = [];
    new MutationObserver((records) => {
      for (const r of records) for (const node of r.addedNodes) {
        if (node.nodeType !== 1) continue;
        for (const row of node.matches('.chat-line') ? [node] : node.querySelectorAll('.chat-line'))
          rows.push(row.querySelector('.chat-line-text').textContent);
      }
    }).observe(document.querySelector('[data-screen="/chat"]'), { childList: true, subtree: true });
    return true;
  })()`);
  const COUNT = 500;
  const start = performance.now();
  const said = [];
  for (let i = 0; i < COUNT; i++) {
    const due = start + i * 10;
    if (due > performance.now()) await new Promise((r) => setTimeout(r, due - performance.now()));
    said.push(irc.say({ channel: 'streamer', login: `raider${i % 40}`, text: `burst ${i}` }));
  }
  await Promise.all(said);
  const expected = Array.from({ length: COUNT }, (_, i) => `burst ${i}`);
  const rows = await until(
    () => app.evaluate('window.__e2eRows.filter((t) => t.startsWith("burst "))'),
    (r) => r.length >= COUNT,
    'every line of the burst on the screen',
    30000,
  );
  assert.deepEqual(rows, expected);
  const shown = await app.evaluate(`[...document.querySelectorAll('.chat-line-text')].map((t) => t.textContent)`);
  assert.deepEqual(shown, expected.slice(-100));
  assert.equal(await app.evaluate(`!!document.querySelector('.chat-new-lines')`), false, 'the list stopped following');
});

test('YouTube connects from the Chat screen only with a key and a video', async () => {
  const keyOnly = { api_key: KEY, video_id: '', channel_id: CHANNEL, enabled: true };
  assert.equal((await app.call('save_youtube_settings_cmd', { settings: keyOnly })).ok, true);
  await openChat();
  assert.equal(await pill('YouTube'), 'Ready');
  assert.equal((await app.call('get_youtube_chat_status')).value.connected, false);
  assert.ok(!app.lines.some((l) => l.includes('connect_youtube_chat called')), 'a connect was made');

  assert.equal((await app.call('save_youtube_settings_cmd', { settings: { ...keyOnly, video_id: VIDEO } })).ok, true);
  await openChat();
  assert.equal(await pill('YouTube'), 'Active');
  assert.equal((await app.call('get_youtube_chat_status')).value.connected, true);
  assert.equal((await app.call('disconnect_youtube_chat')).ok, true);
});

test('the dialog saves the whole copy it loaded, and the bubble settings with three at once', async () => {
  const saved = {
    show_timestamps: true,
    show_badges: false,
    font_size: 18,
    max_messages: 150,
    overlay_theme: 'light',
    overlay_opacity: 0.5,
    message_max_width: 400,
  };
  assert.equal((await app.call('save_chat_settings', { settings: saved })).ok, true);
  const bubbles = { enabled: false, duration_secs: 5, max_visible: 2, max_lines: 4 };
  assert.equal((await app.call('save_chat_notification_settings', { settings: bubbles })).ok, true);

  await openChat();
  await clickText('.chat-header', 'Settings');
  assert.equal(await value('input[aria-label="Font Size"]'), '18');
  await app.setField('input[aria-label="Font Size"]', '20');
  await until(
    () => readJson('chat_settings.json').font_size,
    (n) => n === 20,
    'the saved font size',
  );
  assert.deepEqual(readJson('chat_settings.json'), { ...saved, font_size: 20 });

  assert.equal(await app.evaluate(`!!document.querySelector('input[aria-label="Duration"]')`), false);
  await clickText('.chat-settings', 'Enable Chat Bubbles');
  await app.waitForSelector('input[aria-label="Duration"]');
  assert.deepEqual([await value('input[aria-label="Duration"]'), await value('input[aria-label="Max Lines"]')], ['5', '4']);
  await app.setField('input[aria-label="Duration"]', '9');
  await until(
    () => readJson('chat_notification_settings.json').duration_secs,
    (n) => n === 9,
    'the saved duration',
  );
  assert.deepEqual(readJson('chat_notification_settings.json'), {
    enabled: true,
    duration_secs: 9,
    max_visible: 3,
    max_lines: 4,
  });
  assert.equal((await app.call('toggle_chat_notifications', { enabled: false })).ok, true);
});

const row = () => text('[data-row="YouTube Live"] .row-description');
const CONNECT = '[role=dialog][aria-label="YouTube Live Chat"] .youtube-connect';

test('the YouTube dialog detects without saving, saves and connects, and keeps a save whose connect fails', async () => {
  // The Chat screen opened in between connected the saved setup again.
  assert.equal((await app.call('disconnect_youtube_chat')).ok, true);
  const keyOnly = { api_key: KEY, video_id: '', channel_id: CHANNEL, enabled: true };
  assert.equal((await app.call('save_youtube_settings_cmd', { settings: keyOnly })).ok, true);
  await openSettings();
  await until(row, (r) => r === 'Ready to connect', 'the key-only row');
  await clickText('[data-row="YouTube Live"]', 'Setup');
  await app.waitForSelector(CONNECT);
  assert.equal(await disabled(CONNECT), true);

  const before = readOrNull('youtube_chat_settings.json');
  await clickText('[role=dialog]', '🔍 Detect Live Divede');
  await until(
    () => value('input[name="video_id"]'),
    (v) => v === VIDEO,
    'the detected video',
  );
  assert.equal(readOrNull('youtube_chat_settings.json'), before, 'detection saved something');
  assert.equal(await disabled(CONNECT), false);

  await app.click(CONNECT);
  await until(row, (r) => r === 'Connected (dQw4w9Wg...)', 'connected row');
  assert.deepEqual(readJson('youtube_chat_settings.json').video_id, VIDEO);

  // While connected, a new run disconnects before it connects again.
  const mark = app.lines.length;
  await clickText('[data-row="YouTube Live"]', 'Change');
  await app.click(CONNECT);
  await until(() => app.lines.slice(mark).some((l) => l.includes('Connected to live chat!')), Boolean, 'connected again');
  const later = app.lines.slice(mark);
  const disconnected = later.findIndex((l) => l.includes('Disconnected from live chat'));
  assert.ok(
    disconnected >= 0 && disconnected < later.findIndex((l) => l.includes('Connected to live chat!')),
    'no disconnect first',
  );
  assert.ok(!later.some((l) => l.includes('Already connected')), 'connected without disconnecting');
  await until(row, (r) => r === 'Connected (dQw4w9Wg...)', 'connected row again');

  // The broadcast ends: the save stands, the connect fails, the row shows why.
  await youtube.end(VIDEO);
  await clickText('[data-row="YouTube Live"]', 'Change');
  await app.setField('input[name="channel_id"]', '@streamer');
  await app.click(CONNECT);
  const failure = 'Failed to get live chat ID: Video is not a live stream or chat is not active';
  await until(row, (r) => r === failure, 'the failed connect in the row');
  assert.equal(await text('.youtube-error'), `Error: ${failure}`);
  assert.deepEqual(readJson('youtube_chat_settings.json'), { ...keyOnly, video_id: VIDEO, channel_id: '@streamer' });
  assert.equal(app.lines.filter((l) => l.includes(KEY)).length, 0, 'the key shows in the output');
});
