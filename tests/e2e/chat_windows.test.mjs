// The chat windows of the real program on a 1440 by 900 screen: the floating notification window,
// made hidden in the top-right corner and closed again, restored at start, and the chat pop-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { makeHome, startApp } from './harness.mjs';

const run = promisify(execFile);
const SCREEN = '1440x900x24';
const CREATED = '💬 [Notifications] Window created (hidden) at (1040, 40)';

// What the X server knows of the window with this title; null while there is none.
async function xwindow(display, title) {
  try {
    const { stdout } = await run('xwininfo', ['-display', display, '-name', title]);
    const read = (label) => stdout.match(new RegExp(`${label}:\\s+(\\S+)`))?.[1];
    return {
      x: Number(read('Absolute upper-left X')),
      y: Number(read('Absolute upper-left Y')),
      width: Number(read('Width')),
      height: Number(read('Height')),
      mapState: read('Map State'),
    };
  } catch {
    return null;
  }
}

// The window is made and destroyed on the program's own loop; ask until it has happened.
async function waitForXwindow(display, title, present, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const info = await xwindow(display, title);
    if (!!info === present) return info;
    if (Date.now() > deadline) throw new Error(`window "${title}" still ${present ? 'absent' : 'present'}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('switching notifications on makes the window hidden in the top-right corner; off destroys it', async (t) => {
  const app = await startApp({ t, screen: SCREEN });
  assert.deepEqual(await app.call('toggle_chat_notifications', { enabled: true }), { ok: true, value: null });
  await app.waitForLog(CREATED);
  const made = await waitForXwindow(app.display, 'Chat Notifications', true);
  assert.deepEqual(made, { x: 1040, y: 40, width: 380, height: 400, mapState: 'IsUnMapped' });

  const file = path.join(app.home, '.corvuline', 'chat_notification_settings.json');
  assert.match(fs.readFileSync(file, 'utf8'), /"enabled": true/);

  assert.deepEqual(await app.call('toggle_chat_notifications', { enabled: false }), { ok: true, value: null });
  await app.waitForLog('💬 [Notifications] Window closed');
  await waitForXwindow(app.display, 'Chat Notifications', false);
  assert.match(fs.readFileSync(file, 'utf8'), /"enabled": false/);
});

test('notifications that were on come back at start as a hidden window', async (t) => {
  const dirs = makeHome();
  let app;
  t.after(async () => {
    await app?.kill();
    fs.rmSync(dirs.HOME, { recursive: true, force: true });
  });
  const folder = path.join(dirs.HOME, '.corvuline');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(
    path.join(folder, 'chat_notification_settings.json'),
    JSON.stringify({ enabled: true, duration_secs: 8.0, max_visible: 3, max_lines: 2 }),
  );
  app = await startApp({ dirs, screen: SCREEN });
  await app.waitForLog('💬 [Notifications] Restoring notification window on startup (was enabled)');
  await app.waitForLog(CREATED);
  const made = await waitForXwindow(app.display, 'Chat Notifications', true);
  assert.equal(made.mapState, 'IsUnMapped');
  assert.deepEqual([made.x, made.y], [1040, 40]);
});

// Something must answer at the overlay's address for the pop-out's page to load: our own small
// page, on the port the program is given for its overlay server.
async function serveChatPage(t) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>chat</title><p>chat page</p>');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  t.after(() => new Promise((r) => server.close(r)));
  return server.address().port;
}

test('the chat pop-out opens once and its page gets no web channel', async (t) => {
  const overlayPort = await serveChatPage(t);
  const app = await startApp({ t, screen: SCREEN, env: { CORVULINE_OVERLAY_PORT: String(overlayPort) } });
  assert.deepEqual(await app.call('open_chat_popout'), { ok: true, value: null });
  assert.deepEqual(await app.call('open_chat_popout'), { ok: true, value: null });

  const chatUrl = `http://localhost:${overlayPort}/chat`;
  const popout = await app.attachForeign(chatUrl);
  const popouts = (await app.targets()).filter((target) => target.url.startsWith(chatUrl));
  assert.equal(popouts.length, 1);
  const shown = await waitForXwindow(app.display, 'Divede Chat', true);
  assert.deepEqual([shown.width, shown.height, shown.mapState], [400, 600, 'IsViewable']);

  const channel = `typeof window.qt === 'undefined' ? 'none' : typeof window.qt.webChannelTransport`;
  assert.equal(await app.evaluate(channel), 'object', 'the main page has its channel');
  assert.notEqual(await popout.evaluate(channel), 'object');
});
