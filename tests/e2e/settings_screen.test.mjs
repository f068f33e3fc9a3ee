// The Settings screen on the real program: both Twitch sign-ins and sign-outs through the
// loopback listener (a stand-in browser on PATH and a loopback identity service), the delay
// card's partner rule, its reading after a sign-in and its keyboard save, the focus hotkey
// capture saved and refused, a refused custom width that leaves the file alone, the update row
// of a build that cannot check, and a screenshot.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startTwitchFake } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let app;
let twitch;

before(async () => {
  twitch = await startTwitchFake();
  await twitch.addAccount('broadcaster-token', {
    id: '1001',
    login: 'streamer',
    display_name: 'Streamer',
    broadcaster_type: 'partner',
  });
  await twitch.addAccount('bot-token', { id: '2002', login: 'helperbot', display_name: 'HelperBot' });
  await twitch.channel({ broadcaster_id: '1001', broadcaster_login: 'streamer', broadcaster_name: 'Streamer', partner: true });
  app = await startApp({
    env: {
      PATH: `${path.join(here, 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
    },
  });
});

after(async () => {
  await app?.kill();
  await twitch?.stop();
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves once `read()` gives `expected`, asking again a moment later each time.
async function waitForValue(read, expected, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    if ((last = await read()) === expected) return;
    await pause(100);
  }
  assert.equal(last, expected, what);
}

const rowExpr = (name) => `document.querySelector('[data-row=${JSON.stringify(name)}] .row-description')?.textContent ?? null`;

// Resolves once the page expression has the expected value (a MutationObserver, no polling).
async function waitForText(expr, expected, what, timeoutMs = 15000) {
  try {
    await app.evaluate(`new Promise((resolve, reject) => {
      const now = () => ${expr};
      if (now() === ${JSON.stringify(expected)}) return resolve(true);
      const timer = setTimeout(() => { obs.disconnect(); reject(new Error(String(now()))); }, ${timeoutMs});
      const obs = new MutationObserver(() => {
        if (now() === ${JSON.stringify(expected)}) { obs.disconnect(); clearTimeout(timer); resolve(true); }
      });
      obs.observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
    })`);
  } catch (err) {
    assert.fail(`${what}: saw ${err.message}, expected ${JSON.stringify(expected)}`);
  }
}

const hasCard = (title) => app.evaluate(`!!document.querySelector('[data-card=${JSON.stringify(title)}]')`);

async function openSettings() {
  await app.goTo('/help');
  await app.waitForSelector('.app-content [data-screen="/help"]');
  await app.goTo('/settings');
  await app.waitForSelector('[data-row="Twitch"]', 20000);
}

test('the broadcaster signs in and out; the delay card follows the partner rule', async () => {
  await app.waitForLog('🚀 App startup complete', 30000);
  await openSettings();
  await waitForText(rowExpr('Twitch'), 'Not connected', 'at first');
  assert.equal(await hasCard('Divede Delay'), false);

  // The streamer declines at the identity service, and the row shows the refusal.
  await twitch.decline();
  await app.click('[data-row="Twitch"] .configure-button');
  await waitForText(rowExpr('Twitch'), 'The user denied you access', 'refused sign-in');

  // The card appears with the sign-in and reads the channel's delay then.
  await twitch.channel({ delay: 135 });
  await twitch.grant('broadcaster-token');
  await app.click('[data-row="Twitch"] .configure-button');
  await waitForText(rowExpr('Twitch'), 'Connected as Streamer', 'signed in');
  assert.equal(await hasCard('Divede Delay'), true);
  await waitForText(rowExpr('Broadcast Delay'), '2m 15s delay', 'delay read after sign-in');

  // A step with the keyboard is saved like a release of the mouse.
  await app.evaluate(`document.querySelector('[data-row="Broadcast Delay"] input[type=range]').focus(), true`);
  const { Input } = app.page.client;
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'ArrowRight', code: 'ArrowRight', windowsVirtualKeyCode: 39 });
  await Input.dispatchKeyEvent({ type: 'keyUp', key: 'ArrowRight', code: 'ArrowRight', windowsVirtualKeyCode: 39 });
  await waitForText(rowExpr('Broadcast Delay'), '2m 30s delay', 'delay moved by a key');
  await waitForValue(async () => (await app.call('get_divede_delay')).value, 150, 'the saved delay');

  // Opening the screen again restores the session and asks for the partner's delay.
  await twitch.channel({ delay: 135 });
  await openSettings();
  await waitForText(rowExpr('Broadcast Delay'), '2m 15s delay', 'delay line');
  assert.equal(await app.evaluate(`document.querySelector('.delay-clock').textContent`), '2:15');

  await app.screenshot('settings.png');

  await app.click('[data-row="Twitch"] .btn:not(.configure-button)');
  await waitForText(rowExpr('Twitch'), 'Not connected', 'signed out');
  assert.equal(await hasCard('Divede Delay'), false);
});

test('the bot account signs in and out', async () => {
  await openSettings();
  const hint = await app.evaluate(`document.querySelector('[data-row="Twitch Bot Account"] .row-hint')?.textContent`);
  assert.match(hint, /^💡 To use a separate bot account/);
  await twitch.grant('bot-token');
  await app.click('[data-row="Twitch Bot Account"] .configure-button');
  await waitForText(rowExpr('Twitch Bot Account'), 'Messages sent as HelperBot', 'bot signed in');
  assert.equal(
    await app.evaluate(`document.querySelector('[data-row="Twitch Bot Account"] .configure-button').textContent`),
    'Change',
  );

  await app.click('[data-row="Twitch Bot Account"] .btn:not(.configure-button)');
  await waitForText(rowExpr('Twitch Bot Account'), 'Not configured - messages sent as broadcaster', 'bot signed out');
});

const CTRL = 2;
const SHIFT = 8;

async function pressChord(key, code) {
  const { Input } = app.page.client;
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Control', code: 'ControlLeft', modifiers: CTRL });
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Shift', code: 'ShiftLeft', modifiers: CTRL | SHIFT });
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key, code, modifiers: CTRL | SHIFT });
  await Input.dispatchKeyEvent({ type: 'keyUp', key, code, modifiers: CTRL | SHIFT });
  await Input.dispatchKeyEvent({ type: 'keyUp', key: 'Shift', code: 'ShiftLeft', modifiers: CTRL });
  await Input.dispatchKeyEvent({ type: 'keyUp', key: 'Control', code: 'ControlLeft', modifiers: 0 });
}

const HOTKEY_BOX = `document.querySelector('.hotkey-box')?.textContent`;

test('the focus hotkey capture saves a chord and falls back when the back end refuses one', async () => {
  await openSettings();
  // On Linux the chord reads as Linux names the keys it grabs; the stored text is the program's own.
  await waitForText(HOTKEY_BOX, 'Super+Shift+T', 'hotkey read');
  assert.equal((await app.call('get_focus_mode_hotkey')).value, 'Command+Shift+T');
  assert.equal(await app.evaluate(`document.querySelector('.settings-screen').textContent.includes('Start at login')`), true);
  assert.equal(await app.evaluate(`document.querySelector('.settings-screen').textContent.includes('macOS')`), false);

  await app.click('.hotkey-box');
  await waitForText(HOTKEY_BOX, 'Press keys...', 'capturing');
  await pressChord('K', 'KeyK');
  await waitForText(HOTKEY_BOX, 'Ctrl+Shift+K', 'captured');
  await app.waitForLog('[FocusMode] Hotkey changed and re-registered live: Control+Shift+K');
  assert.equal((await app.call('get_focus_mode_hotkey')).value, 'Control+Shift+K');

  await app.click('.hotkey-box');
  await pressChord('ArrowUp', 'ArrowUp');
  await waitForText(HOTKEY_BOX, 'Ctrl+Shift+K', 'refused hotkey put back');
  const error = await app.waitForSelector('.row-error');
  assert.equal(error, "Could not parse hotkey 'Control+Shift+ArrowUp'");
  assert.equal((await app.call('get_focus_mode_hotkey')).value, 'Control+Shift+K');
});

const appSettingsFile = () => path.join(app.dirs.XDG_DATA_HOME, 'corvuline', 'app_settings.json');
const readFileOrNull = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null);

test('a custom width that is not whole pixels in range is refused, and the file stays as it was', async () => {
  await openSettings();
  await app.evaluate(`(() => {
    const select = document.querySelector('select[aria-label="Output Resolution"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'custom');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  })()`);
  await waitForValue(
    () => readFileOrNull(appSettingsFile())?.includes('"divedeResolution": "custom"') ?? false,
    true,
    'custom saved',
  );
  const saved = readFileOrNull(appSettingsFile());
  const width = 'input[aria-label="Width"]';
  const { Input } = app.page.client;
  const key = (k, code, vk) => [
    Input.dispatchKeyEvent({ type: 'rawKeyDown', key: k, code, windowsVirtualKeyCode: vk }),
    Input.dispatchKeyEvent({ type: 'keyUp', key: k, code, windowsVirtualKeyCode: vk }),
  ];

  for (const entry of ['-5', '1.5', '99999']) {
    await app.click(width);
    for (let i = 0; i < 6; i++) await Promise.all(key('Backspace', 'Backspace', 8));
    await app.type(width, entry);
    await Promise.all(key('Enter', 'Enter', 13));
    assert.equal(
      await app.waitForSelector('[data-testid="resolution-error"]'),
      'Width must be a whole number of pixels from 320 to 7680.',
      entry,
    );
    await waitForValue(() => app.evaluate(`document.querySelector('${width}').value`), '1920', `the field after ${entry}`);
  }
  await app.screenshot('settings-resolution-refused.png');
  assert.equal(readFileOrNull(appSettingsFile()), saved);
  assert.equal((await app.call('get_app_settings')).value.customResolutionWidth, 1920);

  // A whole width in range is kept and saved.
  await app.click(width);
  for (let i = 0; i < 6; i++) await Promise.all(key('Backspace', 'Backspace', 8));
  await app.type(width, '2560');
  await Promise.all(key('Enter', 'Enter', 13));
  await waitForValue(async () => (await app.call('get_app_settings')).value.customResolutionWidth, 2560, 'the kept width');
  assert.equal(await app.evaluate(`document.querySelector('[data-testid="resolution-error"]')`), null);
});

test('the update row of a build that cannot check says so, not "up to date"', async (t) => {
  const check = await app.call('plugin:updater|check');
  if (check.ok || !check.error.startsWith('Updates are not set up in this build')) {
    t.skip('this build can check for updates');
    return;
  }
  await openSettings();
  await app.click('[data-row="Check for Updates"] button');
  await waitForText(rowExpr('Check for Updates'), 'Updates are not set up in this build', 'update row');
});
