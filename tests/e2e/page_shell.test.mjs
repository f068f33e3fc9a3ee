// The page shell on the real program: every route with or without the layout, the active
// navigation entry, the start-up restore's calls as the back end received them, the Help search,
// and the update offer against a loopback manifest.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { LAYOUT_PATHS, PAGE_ORIGIN, startApp } from './harness.mjs';

// The restore's commands in the order it makes them. get_youtube_chat_status is left out: the
// status header polls it too.
const RESTORE_ORDER = [
  'restore_twitch',
  'connect_twitch_chat',
  'get_saved_obs_config',
  'connect_obs',
  'hue_restore',
  'get_youtube_settings',
  'connect_youtube_chat',
  'get_whisper_settings',
  'get_whisper_status',
  'load_whisper_model',
  'register_dictation_hotkey',
];
// Called whatever the earlier steps answered.
const ALWAYS_CALLED = ['restore_twitch', 'get_saved_obs_config', 'hue_restore', 'get_youtube_settings', 'get_whisper_settings'];

const OUTSIDE_PATHS = ['/wordle-overlay', '/timers-overlay', '/subtitles'];
const NAV_PATHS = new Set([
  '/',
  '/obs',
  '/voice',
  '/points',
  '/chat',
  '/commands',
  '/raid',
  '/events',
  '/automations',
  '/watch',
  '/music',
  '/timers',
  '/timeline',
  '/games',
  '/tasks',
  '/mouse-tracker',
  '/lights',
  '/help',
  '/settings',
]);

const OFFERED_VERSION = '9.9.9';

let app;
let manifestServer;

before(async () => {
  // A manifest that offers a newer version; the package itself is never fetched by these tests.
  manifestServer = http.createServer((req, res) => {
    const base = `http://127.0.0.1:${manifestServer.address().port}`;
    res.setHeader('content-type', 'application/json');
    res.end(
      JSON.stringify({
        version: OFFERED_VERSION,
        notes: 'Test release',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: {
          'linux-x86_64': { signature: '', url: `${base}/corvuline-${OFFERED_VERSION}.tar.gz` },
          'darwin-x86_64': { signature: '', url: `${base}/corvuline-${OFFERED_VERSION}.app.tar.gz` },
        },
      }),
    );
  });
  await new Promise((resolve) => manifestServer.listen(0, '127.0.0.1', resolve));
  app = await startApp({
    env: {
      CORVULINE_LOG: 'debug,bridge=trace',
      CORVULINE_UPDATE_MANIFEST_URL: `http://127.0.0.1:${manifestServer.address().port}/latest.json`,
    },
  });
});

after(async () => {
  await app?.kill();
  await new Promise((resolve) => manifestServer?.close(resolve) ?? resolve());
});

const invoked = (lines) => lines.map((l) => /bridge: invoke (\S+)$/.exec(l)?.[1]).filter((name) => name !== undefined);

const activeNav = () => app.evaluate(`[...document.querySelectorAll('.nav-link.active')].map((a) => a.getAttribute('data-nav'))`);

test('the start-up restore calls its commands in order and goes on past missing ones', async () => {
  await app.waitForLog('🚀 App startup complete', 30000);
  const lines = app.lines.slice();
  // The Dashboard, the start screen, restores the Twitch session on its own too: keep the first.
  const trace = invoked(lines)
    .filter((name) => RESTORE_ORDER.includes(name))
    .filter((name, i, all) => name !== 'restore_twitch' || all.indexOf(name) === i);
  // The Dashboard restores the Twitch session on its own as well, so only first calls count.
  const firsts = [...new Set(trace)];
  assert.deepEqual(
    firsts,
    RESTORE_ORDER.filter((name) => firsts.includes(name)),
    `trace: ${trace.join(', ')}`,
  );
  for (const name of ALWAYS_CALLED) assert.ok(firsts.includes(name), `${name} was not called`);
  const repeated = trace.filter((name, i) => name !== 'restore_twitch' && trace.indexOf(name) !== i);
  assert.deepEqual(repeated, [], 'restore commands called twice');
  // The settings load comes first, then the restore's own Twitch restore, then the OBS step.
  const all = invoked(lines);
  const settingsAt = all.indexOf('get_app_settings');
  const obsAt = all.indexOf('get_saved_obs_config');
  assert.ok(settingsAt >= 0 && settingsAt < obsAt, `trace: ${all.join(', ')}`);
  assert.ok(all.slice(settingsAt, obsAt).includes('restore_twitch'), `trace: ${all.join(', ')}`);

  const at = (text) => lines.findIndex((l) => l.includes(text));
  const restoreOnly = RESTORE_ORDER.filter((name) => name !== 'restore_twitch');
  const lastCall = lines.findLastIndex((l) => /bridge: invoke (\S+)$/.test(l) && restoreOnly.includes(l.split(' ').pop()));
  assert.ok(at('🚀 App startup - restoring connections...') >= 0, 'no start line');
  assert.ok(at('🚀 App startup complete') > lastCall, 'the restore ended before its last call');
  // Each step leaves one of its lines, whichever way it went (a Twitch restore that answers "not
  // connected" leaves none).
  const outcomes = [
    ['✅ Settings loaded', '⚠️ Could not load settings:'],
    ['✅ OBS connected', 'ℹ️ OBS not available (may not be running)', 'ℹ️ No saved OBS config'],
    ['✅ Hue connection check complete', 'ℹ️ No saved Hue connection'],
  ];
  for (const texts of outcomes)
    assert.ok(
      texts.some((t) => at(t) >= 0),
      `none of ${texts.join(' / ')}`,
    );
});

test('every route inside the layout renders with its navigation entry active', async () => {
  await app.waitForSelector('.sidebar .brand-name');
  for (const path of LAYOUT_PATHS) {
    await app.goTo(path);
    await app.waitForSelector(`.app-content [data-route="${path}"]`);
    assert.equal(
      await app.evaluate(`!!document.querySelector('.sidebar') && !!document.querySelector('.status-header')`),
      true,
      path,
    );
    assert.deepEqual(await activeNav(), NAV_PATHS.has(path) ? [path] : [], `active entries on ${path}`);
  }

  // A click on an entry goes there.
  await app.click('[data-nav="/obs"]');
  await app.waitForSelector('.app-content [data-route="/obs"]');
  assert.deepEqual(await activeNav(), ['/obs']);

  await app.goTo('/');
  await app.waitForSelector('.app-content [data-route="/"]');
  const header = await app.evaluate(`document.querySelector('.status-header').textContent`);
  for (const label of ['LIVE', 'OBS', 'Twitch', 'YouTube', 'Hue', 'Chat Bot'])
    assert.ok(header.includes(label), `${label} in ${header}`);
  await app.screenshot('dashboard.png');
});

test('an unknown path shows a short not-found screen inside the layout', async () => {
  await app.goTo('/no/such/screen');
  const text = await app.waitForSelector('.app-content [data-screen="not-found"]');
  assert.match(text, /Page not found/);
  assert.match(text, /\/no\/such\/screen/);
  assert.equal(await app.evaluate(`!!document.querySelector('.sidebar') && !!document.querySelector('.status-header')`), true);
  assert.deepEqual(await activeNav(), []);
  await app.screenshot('not-found.png');

  await app.click('[data-screen="not-found"] a');
  await app.waitForSelector('.app-content [data-route="/"]');
});

test('the Help screen lists the features and searches them', async () => {
  await app.click('[data-nav="/help"]');
  await app.waitForSelector('[data-screen="/help"] .help-card');
  const cards = () => app.evaluate(`[...document.querySelectorAll('.help-card')].map((c) => c.getAttribute('data-feature'))`);
  assert.equal((await cards()).length, 15);
  await app.screenshot('help.png');

  await app.type('.help-search input', 'twitch');
  assert.deepEqual(await cards(), ['Channel Points', 'Chat', 'Chat Commands', 'Smart Raid']);
  for (let i = 0; i < 'twitch'.length; i++) {
    await app.page.client.Input.dispatchKeyEvent({
      type: 'keyDown',
      key: 'Backspace',
      code: 'Backspace',
      windowsVirtualKeyCode: 8,
    });
    await app.page.client.Input.dispatchKeyEvent({
      type: 'keyUp',
      key: 'Backspace',
      code: 'Backspace',
      windowsVirtualKeyCode: 8,
    });
  }
  await app.type('.help-search input', 'zzz');
  assert.deepEqual(await cards(), []);
  assert.equal(await app.waitForSelector('[data-testid="help-no-match"]'), 'No features match "zzz"');
});

test('the overlay routes render without the layout', async () => {
  for (const path of OUTSIDE_PATHS) {
    await app.page.client.Page.navigate({ url: new URL(path, PAGE_ORIGIN).href });
    await app.page.waitForBridge();
    await app.waitForSelector(`[data-route="${path}"]`);
    assert.equal(await app.evaluate(`document.querySelector('.sidebar')`), null, path);
  }
  await app.page.client.Page.navigate({ url: PAGE_ORIGIN });
  await app.page.waitForBridge();
  await app.waitForSelector('.app-content [data-route="/"]');
});

// The updater answers these when the build cannot offer updates (no extension yet, or no key).
const UPDATER_MISSING = ['Command plugin:updater|check not found', 'Updates are not set up in this build (no public key)'];

test('a failed update check is only logged and offers nothing', async (t) => {
  const check = await app.call('plugin:updater|check');
  if (check.ok) {
    t.skip('this build can check for updates');
    return;
  }
  // The page asks 15 s after it loaded.
  const line = await app.waitForLog('[Updater] Check failed:', 40000);
  assert.ok(line.includes(`[Updater] Check failed: ${check.error}`), line);
  assert.equal(
    app.lines.some((l) => l.includes('ask shown: Update Available')),
    false,
  );
});

test('the update offer names the offered and the running version', async (t) => {
  const check = await app.call('plugin:updater|check');
  if (!check.ok && UPDATER_MISSING.includes(check.error)) {
    t.skip(`the self-updater cannot check in this build: ${check.error}`);
    return;
  }
  assert.equal(check.ok, true, check.error);
  assert.equal(check.value?.version, OFFERED_VERSION);
  // The page asks 15 s after it loaded; the dialog's texts reach the log.
  const line = await app.waitForLog('ask shown: Update Available', 40000);
  const running = (await app.call('get_app_version')).value;
  const message = `Corvuline ${OFFERED_VERSION} is available (you have ${running}).\n\nInstall now? The app will restart.`;
  assert.ok(line.endsWith(`ask shown: Update Available | ${JSON.stringify(message)}`), line);
});
