// The Watch Together screen on the real program with the obs-websocket fake: the watch server
// starts when the screen opens, Pick Random makes the second of two upcoming videos current,
// push-to-talk is registered only while a video plays and ducks the video's sound while held, a
// failed volume query leaves the sound alone, and a captured hotkey is saved. The web view
// resolves only loopback names, so the video site's thumbnails are never fetched, and the title
// look-ups meet a closed loopback port.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, makeHomeWithObs, startApp, startFakeObs, until } from './harness.mjs';

let fake;
let app;
let dirs;
let watchPort;

const video = (id) => ({
  id,
  url: `https://youtu.be/${id}`,
  video_id: id,
  platform: 'YouTube',
  title: `Video ${id}`,
  submitted_by: 'viewer',
  approved: true,
  played: false,
});

before(async () => {
  fake = await startFakeObs();
  dirs = makeHomeWithObs(fake.port);
  fs.writeFileSync(
    path.join(dirs.HOME, '.corvuline', 'watch_queue.json'),
    JSON.stringify({
      queue: [video('first1'), video('second2')],
      current_index: 0,
      is_playing: false,
      volume: 50,
      trigger_command: '!watch',
      require_approval: true,
      auto_mute_mic: false,
      ptt_enabled: true,
      ptt_duck_volume: 20,
    }),
  );
  watchPort = await freePort();
  app = await startApp({
    dirs,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost'],
    env: {
      CORVULINE_WATCH_PORT: String(watchPort),
      CORVULINE_YOUTUBE_OEMBED_URL: 'http://127.0.0.1:9/oembed',
      CORVULINE_OEMBED_PROXY_URL: 'http://127.0.0.1:9',
    },
  });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

// Marks the first element of `selector` whose text starts with `text` and returns a selector for it.
async function marked(selector, text) {
  const found = await app.evaluate(`(() => {
    for (const el of document.querySelectorAll('[data-e2e-target]')) el.removeAttribute('data-e2e-target');
    const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim().startsWith(${JSON.stringify(text)}));
    el?.setAttribute('data-e2e-target', '');
    return !!el;
  })()`);
  assert.ok(found, `no ${selector} with ${text}`);
  return '[data-e2e-target]';
}
const clickButton = async (text) => app.click(await marked('.watch-screen button', text));

const value = async (name, args) => {
  const reply = await app.call(name, args);
  assert.ok(reply.ok, `${name}: ${reply.error}`);
  return reply.value;
};
const registered = () => value('is_ptt_registered');
const browserVolume = async () => Math.round((await value('get_input_volume', { inputName: 'Browser' })).volume);

test('the screen starts the watch server and plays, ducks and captures as the streamer does', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  await app.goTo('/watch');
  await app.waitForSelector('.watch-row[data-video-id="second2"]', 15000);

  const page = await until(
    () =>
      fetch(`http://127.0.0.1:${watchPort}/watch`).then(
        (r) => r.text(),
        () => '',
      ),
    (text) => text.includes('📺 Watch Together'),
    'the watch page',
  );
  assert.ok(page.includes(`http://localhost:${watchPort}/api/watch-state`));
  assert.equal(await registered(), false);

  await clickButton('Pick Random');
  await until(
    () => value('get_watch_queue'),
    (q) => q.current?.id === 'second2',
    'the second video current',
  );

  await value('set_input_volume', { inputName: 'Browser', volume: 80 });
  await clickButton('Play');
  await until(registered, (on) => on === true, 'push-to-talk registered while playing');

  await app.emit('ptt-pressed');
  await until(browserVolume, (v) => v === 64, 'the video ducked by a fifth');
  assert.equal(await app.waitForSelector('.watch-talking'), 'TALKING');
  assert.equal(await value('get_input_mute', { inputName: 'Mic/Aux' }), false);
  await app.emit('ptt-released');
  await until(browserVolume, (v) => v === 80, 'the video restored');
  await until(
    () => value('get_input_mute', { inputName: 'Mic/Aux' }),
    (m) => m === true,
    'the microphone muted',
  );

  // The hotkey: Control, then Shift, then k, held together; saved when k comes up.
  await clickButton('Settings');
  await app.click('[aria-label="PTT Hotkey"]');
  const { Input } = app.page.client;
  const key = (type, k, code, modifiers, keyCode) =>
    Input.dispatchKeyEvent({ type, key: k, code, modifiers, windowsVirtualKeyCode: keyCode });
  await key('rawKeyDown', 'Control', 'ControlLeft', 2, 17);
  await key('rawKeyDown', 'Shift', 'ShiftLeft', 10, 16);
  await key('rawKeyDown', 'k', 'KeyK', 10, 75);
  await key('keyUp', 'k', 'KeyK', 10, 75);
  await key('keyUp', 'Shift', 'ShiftLeft', 2, 16);
  await key('keyUp', 'Control', 'ControlLeft', 0, 17);
  await until(
    () => value('get_watch_settings'),
    (s) => s.ptt_hotkey === 'Control+Shift+K',
    'the captured hotkey saved',
  );
  await until(registered, (on) => on === true, 'push-to-talk registered again with the new key');

  // No audio source chosen: the press's volume query fails, and neither it nor its release sets
  // a volume.
  await app.click(await marked('.watch-dialog label', 'Auto-mute Mic While Playing'));
  await app.waitForSelector('.watch-dialog select');
  await marked('.watch-dialog label', 'OBS Audio Source (YouTube/Browser)');
  await app.setField('[data-e2e-target] select', '');
  await until(
    () => value('get_watch_settings'),
    (s) => s.audio_source_name === '',
    'the audio source cleared',
  );
  await app.click('.watch-dialog [aria-label="Close"]');
  const from = fake.requests.length;
  await app.emit('ptt-pressed');
  await app.waitForSelector('.watch-talking');
  await app.emit('ptt-released');
  await fake.waitFor((r) => r.type === 'SetInputMute' && fake.requests.indexOf(r) >= from, 'the release');
  assert.equal(fake.requests.slice(from).filter((r) => r.type === 'SetInputVolume').length, 0);
  assert.equal(await browserVolume(), 80);

  await clickButton('Pause');
  await until(registered, (on) => on === false, 'push-to-talk unregistered once paused');
});
