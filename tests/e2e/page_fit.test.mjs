// The page as it fits its window and reads, on the real program signed in against the Twitch
// fake: every sidebar entry shows, or is reached by the keyboard, at the default and at the
// smallest window; the overlay addresses name the port the server really listens on; every text
// of every screen reads at WCAG AA in both themes; and the small links and controls do what they
// show (the Dashboard's way to the OBS row, the Settings controls, the wizard's check box, the
// Mouse Tracker preview, the Word Rush page in a smaller browser source).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { CONTRAST_PROBE } from './contrast.mjs';
import {
  LAYOUT_PATHS,
  artifactsDir,
  makeHome,
  startApp,
  startChromium,
  startFakeObs,
  startTwitchFake,
  until,
} from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';

const SIDEBAR_ENTRIES = 19;

let twitch;
let obs;
let dirs;
let app;

before(async () => {
  [twitch, obs] = await Promise.all([startTwitchFake(), startFakeObs()]);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  await twitch.channel({
    broadcaster_id: BROADCASTER,
    broadcaster_login: 'corvus',
    broadcaster_name: 'Corvus',
    title: 'Morning coffee',
    tags: ['English'],
  });
  await twitch.addReward({ id: 'r-brb', title: 'Be Right Back', cost: 300, background_color: '#FF4500' });
  dirs = makeHome();
  const data = path.join(dirs.XDG_DATA_HOME, 'corvuline');
  fs.mkdirSync(data, { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    path.join(data, 'settings.json'),
    JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }, null, 2),
    { mode: 0o600 },
  );
  app = await startApp({
    dirs,
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      // Nothing listens there: chat stays on this machine.
      CORVULINE_IRC_URL: 'irc://127.0.0.1:9',
    },
  });
  await app.waitForSelector('.sidebar .brand-name');
});

after(async () => {
  await app?.kill();
  await Promise.all([twitch?.stop(), obs?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const frames = () => app.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
// Colours ease between the themes: the check reads them once every transition has ended.
const settled = () =>
  app.evaluate(
    `Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => null))).then(() => true)`,
  );

async function goTo(route) {
  await app.goTo(route);
  await app.waitForSelector(`.app-content [data-route="${route}"]`);
}

// The window's page at this size, as a window of that size shows it.
async function sized(width, height) {
  await app.page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
  await until(
    () => app.evaluate(`[innerWidth, innerHeight].join('x')`),
    (s) => s === `${width}x${height}`,
    'the new size',
  );
  await frames();
}

async function pressTab() {
  const { Input } = app.page.client;
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
  await Input.dispatchKeyEvent({ type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
}

// Each entry: its path, and whether it is wholly on screen, inside the list's visible part and
// not covered by anything (the point at its centre and near its ends belong to it).
const ENTRIES = `(() => {
  const nav = document.querySelector('.sidebar-nav').getBoundingClientRect();
  return [...document.querySelectorAll('.sidebar [data-nav]')].map((a) => {
    const r = a.getBoundingClientRect();
    const inList = !a.closest('.sidebar-nav') || (r.top >= nav.top - 0.5 && r.bottom <= nav.bottom + 0.5);
    const onScreen = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    const y = r.top + r.height / 2;
    const mine = [r.left + 4, r.left + r.width / 2, r.right - 4].every((x) => a.contains(document.elementFromPoint(x, y)));
    return { path: a.dataset.nav, shown: inList && onScreen && mine };
  });
})()`;

async function sidebarShot(file, height) {
  const width = await app.evaluate(`Math.ceil(document.querySelector('.sidebar').getBoundingClientRect().width)`);
  const { data } = await app.page.client.Page.captureScreenshot({ format: 'png', clip: { x: 0, y: 0, width, height, scale: 1 } });
  fs.mkdirSync(artifactsDir(), { recursive: true });
  fs.writeFileSync(path.join(artifactsDir(), file), Buffer.from(data, 'base64'));
}

// Tabs from the top of the page through the list; each entry must be on screen when it has the
// focus, with the focus ring drawn.
async function tabThroughSidebar() {
  await app.evaluate(`(document.querySelector('.sidebar-nav').scrollTop = 0, true)`);
  // A click on the product name puts the keyboard's starting point above the list.
  await app.click('.sidebar .brand-name');
  const reached = [];
  for (let i = 0; i < SIDEBAR_ENTRIES; i += 1) {
    await pressTab();
    await frames();
    const focused = await app.evaluate(`(() => {
      const a = document.activeElement;
      if (!a || !a.dataset.nav) return null;
      const style = getComputedStyle(a);
      return { path: a.dataset.nav, ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 };
    })()`);
    assert.ok(
      focused,
      `Tab ${i} left the sidebar for ${await app.evaluate(`document.activeElement?.outerHTML.slice(0, 160) ?? null`)}`,
    );
    const shown = (await app.evaluate(ENTRIES)).find((e) => e.path === focused.path).shown;
    reached.push({ ...focused, shown });
  }
  return reached;
}

test('every sidebar entry shows at 1280×800 and at the 1024×600 minimum, and the keyboard reaches each in view', async () => {
  await goTo('/');
  try {
    for (const [width, height] of [
      [1280, 800],
      [1024, 600],
    ]) {
      await sized(width, height);
      await sidebarShot(`sidebar-${width}x${height}.png`, height);
      const entries = await app.evaluate(ENTRIES);
      assert.equal(entries.length, SIDEBAR_ENTRIES);
      assert.deepEqual(
        entries.filter((e) => !e.shown).map((e) => e.path),
        [],
        `hidden at ${width}×${height}`,
      );
      assert.equal(
        await app.evaluate(`!!document.querySelector('[data-testid="nav-more"]')`),
        false,
        'no scroll marker while all fit',
      );
      const reached = await tabThroughSidebar();
      assert.deepEqual(
        reached.map((r) => r.path),
        entries.map((e) => e.path),
        `Tab order at ${width}×${height}`,
      );
      assert.deepEqual(
        reached.filter((r) => !r.shown || !r.ring),
        [],
        `focused entries out of view or without a ring at ${width}×${height}`,
      );
    }

    // Shorter still (a zoomed page): the list scrolls, and the bar under it says how many lie below.
    await sized(1024, 480);
    await app.evaluate(`(document.querySelector('.sidebar-nav').scrollTop = 0, true)`);
    await frames();
    const hidden = (await app.evaluate(ENTRIES)).filter((e) => !e.shown);
    assert.ok(hidden.length > 0, 'some entries lie below at 480 high');
    const more = await app.waitForSelector('[data-testid="nav-more"]');
    assert.equal(more, `${hidden.length} more`);
    await sidebarShot('sidebar-1024x480.png', 480);
    const reached = await tabThroughSidebar();
    assert.deepEqual(
      reached.filter((r) => !r.shown),
      [],
      'entries out of view while focused',
    );
    // At the end of the list the bar takes it back to the top.
    await until(
      () => app.evaluate(`document.querySelector('[data-testid="nav-more"]')?.textContent`),
      (t) => t === 'Back to top',
      'the bar at the end',
    );
    await app.click('[data-testid="nav-more"]');
    await until(
      () => app.evaluate(`document.querySelector('.sidebar-nav').scrollTop`),
      (top) => top === 0,
      'the list back at its top',
    );
  } finally {
    await app.page.client.Emulation.clearDeviceMetricsOverride();
  }
});

test('the Timers, Timeline, subtitles and text-to-speech addresses name the port the server listens on', async () => {
  const port = app.overlayPort;
  assert.notEqual(port, 9876, 'the harness moves the overlay server off its default port');
  const base = `http://localhost:${port}`;
  const text = (sel) =>
    app.evaluate(
      `document.querySelector(${JSON.stringify(sel)})?.textContent ?? document.querySelector(${JSON.stringify(sel)})?.value ?? null`,
    );
  const cases = [
    ['/timers', '.timers-address code', `${base}/timers`],
    ['/timeline', '.timeline-address code', `${base}/timeline`],
  ];
  for (const [route, sel, expected] of cases) {
    await goTo(route);
    assert.equal(
      await until(
        () => text(sel),
        (t) => t !== null,
        `${sel} on ${route}`,
      ),
      expected,
    );
  }

  await goTo('/voice');
  const subtitles = await until(
    () => text('[data-testid="subtitle-url"]'),
    (t) => !!t,
    'the subtitles address',
  );
  assert.match(subtitles, new RegExp(`^${base}/subtitles\\?style=[a-z]+$`));
  await app.click('.voice-preset[data-preset="pink"]');
  await until(
    () => text('[data-testid="subtitle-url"]'),
    (t) => t === `${base}/subtitles?style=pink`,
    'the pink address',
  );

  await goTo('/points');
  await app.waitForSelector('[data-testid="new-reward"]', 20000);
  await app.click('[data-testid="new-reward"]');
  await app.click('[data-category="tts"]');
  const tts = await until(
    () => app.evaluate(`document.querySelector('input[aria-label="TTS overlay address"]')?.value ?? ''`),
    (v) => v !== '',
    'the text-to-speech address',
  );
  assert.equal(tts, `${base}/tts`);
  // The addresses are the server's: each answers its page.
  for (const page of ['/timers', '/timeline', '/subtitles?style=pink', '/tts']) {
    assert.equal((await fetch(`http://127.0.0.1:${port}${page}`)).status, 200, page);
  }
  await closeWizard();
});

// A click beside the wizard closes it.
async function closeWizard() {
  await app.evaluate(`(document.querySelector('.dialog-backdrop')?.click(), true)`);
  await until(
    () => app.evaluate(`!!document.querySelector('[role="dialog"]')`),
    (open) => !open,
    'the wizard closed',
  );
}

// From here on OBS is connected (the fake): the wizard's scene panel needs it, and the contrast
// check then sees the OBS screen's cards too.
async function connectObs() {
  const connected = await app.call('connect_obs', { config: { host: '127.0.0.1', port: obs.port, password: null } });
  assert.equal(connected.ok, true, connected.error);
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 20000);
}

test("the wizard's Permanent check box stands beside its label", async () => {
  await connectObs();
  await goTo('/points');
  await app.waitForSelector('[data-testid="new-reward"]', 20000);
  await app.click('[data-testid="new-reward"]');
  await app.click('[data-category="interruption"]');
  await app.waitForSelector('[data-field="sc-permanent"]');
  const place = await app.evaluate(`(() => {
    const box = document.querySelector('[data-field="sc-permanent"]');
    const label = box.closest('label');
    const range = document.createRange();
    const word = [...label.childNodes].find((n) => n.nodeType === 3 && n.textContent.includes('Permanent'));
    range.selectNodeContents(word);
    const b = box.getBoundingClientRect();
    const t = range.getBoundingClientRect();
    return { beside: b.right <= t.left, centres: Math.abs((b.top + b.bottom) / 2 - (t.top + t.bottom) / 2) };
  })()`);
  assert.equal(place.beside, true, 'the box is left of its word');
  assert.ok(place.centres <= 4, `the box and its word share a line (${place.centres} px apart)`);
  await closeWizard();
});

test('every text of every screen reads at WCAG AA, and every field shows its outline, in both themes', async () => {
  const failures = [];
  try {
    for (const route of LAYOUT_PATHS) {
      await goTo(route);
      // The screen's first answers arrive: its loading lines give way.
      await until(
        () => app.evaluate(`document.querySelector('.app-content').innerText`),
        (t) => !/Loading/.test(t),
        `${route} loaded`,
        5000,
      ).catch(() => {});
      await frames();
      for (const theme of ['dark', 'light']) {
        await app.evaluate(`(document.body.classList.toggle('light-mode', ${theme === 'light'}), true)`);
        await frames();
        await settled();
        for (const f of await app.evaluate(CONTRAST_PROBE)) failures.push({ route, theme, ...f });
      }
    }
  } finally {
    await app.evaluate(`(document.body.classList.remove('light-mode'), true)`);
  }
  const lines = failures.map(
    (f) => `${f.theme} ${f.route} ${f.kind} "${f.text}" ${f.fg} on ${f.bg} ${f.ratio} < ${f.need} (${f.where})`,
  );
  fs.mkdirSync(artifactsDir(), { recursive: true });
  fs.writeFileSync(path.join(artifactsDir(), 'contrast.txt'), lines.join('\n') + '\n');
  assert.deepEqual(lines, []);
});

test('"Connect OBS in Settings" opens Settings with the OBS row in view and focused', async () => {
  // The streamer disconnects OBS on the Settings screen first.
  await goTo('/settings');
  await app.waitForSelector('[data-row="OBS Studio"][data-connected="true"]');
  await app.evaluate(
    `([...document.querySelectorAll('[data-row="OBS Studio"] button')].find((b) => b.textContent === 'Disconnect').click(), true)`,
  );
  await app.waitForSelector('[data-status="OBS"][data-connected="false"]');
  await goTo('/');
  await app.waitForSelector('.settings-link');
  await app.click('.settings-link');
  await app.waitForSelector('.app-content [data-route="/settings"]');
  const row = await until(
    () =>
      app.evaluate(`(() => {
      const a = document.activeElement;
      if (!a?.matches('[data-row="OBS Studio"]')) return null;
      const r = a.getBoundingClientRect();
      const ring = getComputedStyle(a).outlineStyle !== 'none';
      return { inView: r.top >= 0 && r.bottom <= innerHeight, ring };
    })()`),
    (r) => r !== null,
    'the OBS row focused',
  );
  assert.deepEqual(row, { inView: true, ring: true });
  assert.equal(await app.evaluate(`location.pathname + location.hash`), '/settings#obs');
});

test('the Settings resolution select and push-to-talk switch are drawn like the other controls', async () => {
  await goTo('/settings');
  await app.waitForSelector('[data-toggle="Enable Global PTT"]');
  const look = await app.evaluate(`(() => {
    const select = document.querySelector('select[aria-label="Output Resolution"]');
    const body = getComputedStyle(document.body);
    const s = getComputedStyle(select);
    return {
      font: s.fontFamily === body.fontFamily,
      colour: s.color === body.color,
      radius: parseFloat(s.borderTopLeftRadius) > 0,
      switchDrawn: !!document.querySelector('[data-toggle="Enable Global PTT"] .switch .switch-track'),
    };
  })()`);
  assert.deepEqual(look, { font: true, colour: true, radius: true, switchDrawn: true });
  await app.click('[data-toggle="Enable Global PTT"] .switch');
  await app.waitForSelector('[data-toggle="Enable Global PTT"] .switch.on');
  await app.waitForSelector('[data-row="PTT Hotkey"]');
  await app.click('[data-toggle="Enable Global PTT"] .switch');
  await app.screenshot('settings-controls.png');
});

test("the Mouse Tracker preview's label leaves the cursor ring clear", async () => {
  await goTo('/mouse-tracker');
  await app.waitForSelector('.mouse-ring');
  const apart = await app.evaluate(`(() => {
    const a = document.querySelector('.mouse-zoom-label').getBoundingClientRect();
    const b = document.querySelector('.mouse-ring').getBoundingClientRect();
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
  })()`);
  assert.equal(apart, true);
});

// Debian's headless chromium as a browser source of the given size; resolves with a CDP client.
async function browserSource(url, width, height, t) {
  const browser = await startChromium();
  t.after(() => browser.stop());
  const { client } = await browser.open(url);
  await client.Runtime.enable();
  // The window's outer size is not the page's: the page is given exactly the source's size.
  await client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
  return client;
}

test('the Word Rush page keeps its 1920×1080 layout and shows whole in a 1280×720 browser source', async (t) => {
  const url = `http://localhost:${app.overlayPort}/overlay`;
  const client = await browserSource(url, 1280, 720, t);
  const measure = async () => {
    const { result } = await client.Runtime.evaluate({
      returnByValue: true,
      expression: `(() => {
        if (document.readyState !== 'complete' || !document.querySelector('#boards .board')) return null;
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        return { view: [innerWidth, innerHeight], body: document.body.offsetWidth + 'x' + document.body.offsetHeight,
          boards: box('boards').right, keyboard: box('keyboard').bottom, info: box('info').left };
      })()`,
    });
    return result.value;
  };
  const shown = await until(
    measure,
    (m) => m !== null && m.view.join('x') === '1280x720',
    'the Word Rush page drawn at 1280 by 720',
  );
  const [width, height] = shown.view;
  assert.equal(shown.body, '1920x1080', 'laid out at 1920 by 1080');
  assert.ok(shown.info >= 0 && shown.boards <= width, `the panels fit across ${width} px: ${JSON.stringify(shown)}`);
  assert.ok(shown.keyboard <= height, `the keyboard fits within ${height} px: ${JSON.stringify(shown)}`);
});
