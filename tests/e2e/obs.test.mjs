// OBS end to end against the obs-websocket fake: the Dashboard and the header following OBS's own
// output events, the OBS Studio screen (the connection restored at start, the replay buffer
// started on connect, mute, fader, meters, going live and the replay buffer started with the
// stream), and what the page says when OBS cannot start the stream, reconnects it, or goes away.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { makeHomeWithObs, startApp, startFakeObs } from './harness.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

let fake;
let app;
let dirs;

before(async () => {
  fake = await startFakeObs();
  dirs = makeHomeWithObs(fake.port);
  app = await startApp({ dirs });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

async function waitForText(selector, pattern, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await app.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
    if (last !== null && (typeof pattern === 'string' ? last.includes(pattern) : pattern.test(last))) return last;
    await pause(100);
  }
  throw new Error(`${selector}: "${last}" never matched ${pattern}`);
}

const strip = (name) => `[data-testid="obs-mixer"] [data-input="${name}"]`;
const badgeState = () => app.evaluate(`document.querySelector('[data-testid="live-badge"]').dataset.state`);

async function waitForBadge(state) {
  const deadline = Date.now() + 15000;
  let last;
  while (Date.now() < deadline) {
    if ((last = await badgeState()) === state) return;
    await pause(100);
  }
  assert.equal(last, state, 'the LIVE badge');
}

async function waitForNoText(selector, text, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await app.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? ''`);
    if (!last.includes(text)) return;
    await pause(100);
  }
  throw new Error(`${selector} still says "${text}": ${last}`);
}

test('the Dashboard and the header follow a stream started in OBS, the OBS screen never opened', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  assert.equal(await app.evaluate(`location.pathname`), '/');
  assert.equal(await waitForText('[data-testid="divede-state"]', 'Not Divedeing'), 'Not Divedeing');
  assert.equal(await badgeState(), 'off');

  await fake.set({ streaming: true });
  assert.equal(await waitForText('[data-testid="divede-state"]', 'Live Now'), 'Live Now');
  await waitForBadge('live');

  await fake.set({ streaming: false });
  assert.equal(await waitForText('[data-testid="divede-state"]', 'Not Divedeing'), 'Not Divedeing');
  await waitForBadge('off');
});

test('the OBS screen loads scenes, mixer and settings, and starts the replay buffer on connect', async () => {
  await app.click('a[href="/obs"]');
  await waitForText('[data-testid="obs-connection"]', 'Connected', 30000);
  await app.waitForSelector(strip('Mic/Aux'), 20000);

  assert.match(await waitForText('[data-testid="obs-scenes"]', 'Main'), /Scenes \(2\)/);
  assert.equal(await waitForText('[data-testid="resolution"]', '1920x1080'), '1920x1080');
  assert.match(await waitForText('[data-testid="bitrate"]', 'Kbps'), /6000-8000 Kbps/);
  // Main is live, so the mixer filters by it: Webcam and Browser are not audio of Main, and
  // Browser is not among its items.
  assert.match(await waitForText('[data-testid="obs-mixer"] .obs-card-title', 'Main'), /Audio Mixer — Main/);

  await fake.waitFor((r) => r.type === 'StartReplayBuffer', 'StartReplayBuffer on connect');
  assert.equal(await waitForText('[data-testid="replay-badge"]', 'Recording'), 'Recording');

  // Meters: the fake sends 0.5 for unmuted inputs; the mic sits at -3 dB, so about -9 dB.
  assert.match(await waitForText(`${strip('Mic/Aux')} [data-testid="db-badge"]`, /^-\d+dB$/), /^-(8|9|10)dB$/);
  await app.screenshot('obs-screen.png');
});

test('mute and fader reach OBS', async () => {
  await app.click(`${strip('Mic/Aux')} [data-testid="mute"]`);
  const mute = await fake.waitFor((r) => r.type === 'SetInputMute', 'SetInputMute');
  assert.deepEqual(mute.data, { inputMuted: true, inputName: 'Mic/Aux' });
  assert.equal(await waitForText(`${strip('Mic/Aux')} [data-testid="mute"]`, 'MUTED'), 'MUTED');
  assert.equal(await waitForText(`${strip('Mic/Aux')} [data-testid="db-badge"]`, 'MUTED'), 'MUTED');

  // A press a quarter of the way down the track asks for 75 %.
  const fader = `${strip('Desktop Audio')} [data-testid="fader"]`;
  const box = await app.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(fader)}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 4 };
  })()`);
  const input = app.page.client.Input;
  await input.dispatchMouseEvent({ type: 'mouseMoved', x: box.x, y: box.y });
  await input.dispatchMouseEvent({ type: 'mousePressed', x: box.x, y: box.y, button: 'left', clickCount: 1 });
  await input.dispatchMouseEvent({ type: 'mouseReleased', x: box.x, y: box.y, button: 'left', clickCount: 1 });
  const volume = await fake.waitFor(
    (r) => r.type === 'SetInputVolume' && r.data.inputName === 'Desktop Audio',
    'SetInputVolume for Desktop Audio',
  );
  assert.ok(Math.abs(volume.data.inputVolumeDb - 20 * Math.log10(0.75)) < 0.2, JSON.stringify(volume.data));
  assert.match(await waitForText(`${strip('Desktop Audio')} [data-testid="readout"]`, /^7[4-6]%/), /^7[4-6]% · -2dB$/);
});

test('going live toggles the stream and starts a stopped replay buffer', async () => {
  // Stop the buffer from the screen first, so that going live has to start it.
  const startsBefore = fake.count('StartReplayBuffer');
  await app.click('[data-testid="replay-toggle"]');
  await fake.waitFor((r) => r.type === 'ToggleReplayBuffer', 'ToggleReplayBuffer');
  assert.equal(await waitForText('[data-testid="replay-badge"]', 'Off'), 'Off');

  await app.click('[data-testid="go-live"]');
  await fake.waitFor((r) => r.type === 'ToggleStream', 'ToggleStream');
  assert.equal(await waitForText('[data-testid="go-live"]', 'Stop Divede'), 'Stop Divede');
  await fake.waitFor(() => fake.count('StartReplayBuffer') > startsBefore, 'StartReplayBuffer with the stream');
  assert.equal(await waitForText('[data-testid="replay-badge"]', 'Recording'), 'Recording');
  // The refresh a second later brings the running timecode.
  assert.match(await waitForText('[data-testid="timecodes"]', /LIVE\s*00:12:34/, 20000), /LIVE\s*00:12:34/);

  // Stopping the stream leaves the replay buffer alone.
  await app.click('[data-testid="go-live"]');
  await waitForText('[data-testid="go-live"]', 'Go Live');
  assert.equal(fake.count('StopReplayBuffer'), 0);
  assert.equal(await waitForText('[data-testid="replay-badge"]', 'Recording'), 'Recording');
});

test('a go-live OBS cannot carry out is said in the message area, and the button goes back', async () => {
  await fake.set({ streamStartFails: true });
  const toggles = fake.count('ToggleStream');
  await app.click('[data-testid="go-live"]');
  await fake.waitFor(() => fake.count('ToggleStream') > toggles, 'ToggleStream');
  assert.match(
    await waitForText('[data-testid="message-area"]', 'OBS could not start the stream'),
    /OBS could not start the stream/,
  );
  assert.equal(await waitForText('[data-testid="go-live"]', 'Go Live'), 'Go Live');
  await waitForBadge('off');
  await app.screenshot('message-area.png');
  await fake.set({ streamStartFails: false });
  await app.click('[data-testid="message-area"] .message-dismiss');
  await waitForNoText('[data-testid="message-area"]', 'OBS could not start');
});

test('a stream OBS is reconnecting shows as reconnecting, not as LIVE with a still clock', async () => {
  await fake.set({ streaming: true });
  assert.equal(await waitForText('[data-testid="go-live"]', 'Stop Divede'), 'Stop Divede');
  await waitForBadge('live');

  await fake.set({ streamReconnecting: true });
  assert.match(
    await waitForText('[data-testid="message-area"]', 'reconnecting'),
    /OBS lost the stream's connection and is reconnecting/,
  );
  await waitForBadge('reconnecting');
  assert.match(await waitForText('[data-testid="timecodes"]', 'RECONNECTING'), /RECONNECTING/);
  assert.equal(await waitForText('[data-testid="go-live"]', 'Stop Divede'), 'Stop Divede');

  await fake.set({ streamReconnecting: false });
  await waitForNoText('[data-testid="message-area"]', 'reconnecting');
  await waitForBadge('live');
  await fake.set({ streaming: false });
  assert.equal(await waitForText('[data-testid="go-live"]', 'Go Live'), 'Go Live');
});

test('a lost connection clears the meters and the live badges, and says it is reconnecting', async () => {
  await fake.set({ streaming: true });
  await waitForBadge('live');

  // The back end announces a lost link with this event; the page's half is what is tested here.
  await app.emit('obs-connection-changed', { connected: false, reconnecting: true });
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Reconnecting'), 'Reconnecting…');
  assert.equal(await app.evaluate(`document.querySelector('[data-testid="obs-mixer"]')`), null);
  await waitForBadge('off');
  assert.match(await waitForText('[data-status="OBS"]', 'reconnecting'), /OBS\s*reconnecting/);
  assert.match(await waitForText('[data-testid="message-area"]', 'Lost the connection to OBS'), /Reconnecting/);

  await app.emit('obs-connection-changed', { connected: true, reconnecting: false });
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Connected'), 'Connected');
  await waitForNoText('[data-testid="message-area"]', 'Lost the connection');
  // Connected again, the status is read afresh.
  await waitForBadge('live');
  await fake.set({ streaming: false });
  await waitForBadge('off');
});

test('OBS crashing turns the OBS dot off, and it comes back by itself when OBS is started again', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 15000);
  const before = fake.requests.length;
  await fake.crash();
  await app.waitForSelector('[data-status="OBS"][data-connected="false"]', 15000);
  assert.match(await waitForText('[data-status="OBS"]', 'reconnecting'), /OBS\s*reconnecting/);
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Reconnecting'), 'Reconnecting…');

  await fake.listen();
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Connected'), 'Connected');
  await waitForNoText('[data-testid="message-area"]', 'Lost the connection');
  // Connected again, the screen runs its steps on connect (the replay buffer's check and
  // automatic start) without anyone pressing Connect.
  await fake.waitFor(
    (r) => r.type === 'GetReplayBufferStatus' && fake.requests.indexOf(r) >= before,
    'GetReplayBufferStatus after the reconnection',
  );
});
