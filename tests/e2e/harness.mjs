// Starts the real program in a throw-away home and drives its web views through the remote
// debugging port (page-level CDP: Runtime, Page, DOM, Input).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import CDP from 'chrome-remote-interface';
import WebSocket from 'ws';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const PAGE_ORIGIN = 'app://corvuline/';
// Every route the layout renders: the sidebar's screens and the games' own pages.
export const LAYOUT_PATHS = [
  '/',
  '/obs',
  '/points',
  '/chat',
  '/commands',
  '/voice',
  '/tasks',
  '/lights',
  '/timers',
  '/games',
  '/games/word-rush',
  '/games/chess',
  '/watch',
  '/music',
  '/mouse-tracker',
  '/timeline',
  '/raid',
  '/events',
  '/automations',
  '/help',
  '/settings',
];

export function binaryPath() {
  return process.env.CORVULINE_BIN || path.join(repoRoot, 'build', 'corvuline');
}

export function artifactsDir() {
  return process.env.CORVULINE_ARTIFACTS || path.join(repoRoot, 'build', 'e2e-artifacts');
}

// Everything still running when node exits (a crash in a test, an unhandled rejection) dies with it.
const live = new Set();
process.on('exit', () => {
  for (const app of live) app.killNow();
});

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** Asks `read` again a moment later until `done` holds for what it gives; resolves with that value. */
export async function until(read, done, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(value)}`);
    await pause(100);
  }
}

/** A throw-away home with its XDG folders; startApp makes one unless it is given `dirs`. */
export function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-e2e-'));
  fs.chmodSync(home, 0o700);
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const [key, dir] of Object.entries(dirs)) {
    if (key === 'HOME') continue;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.chmodSync(dir, 0o700);
  }
  return dirs;
}

/** A throw-away home whose saved OBS settings point at `port`, so the start-up restore connects there. */
export function makeHomeWithObs(port) {
  const dirs = makeHome();
  const folder = path.join(dirs.HOME, '.corvuline');
  fs.mkdirSync(folder, { mode: 0o700 });
  fs.writeFileSync(path.join(folder, 'obs_config.json'), JSON.stringify({ host: '127.0.0.1', port, password: null }));
  return dirs;
}

/** Saves a pairing with the bridge at `address` in the home, as pairing on the Smart Lights screen leaves it. */
export function saveHuePairing(dirs, address, username) {
  const folder = path.join(dirs.XDG_DATA_HOME, 'tollmoor');
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(folder, 'hue_config.json'), JSON.stringify({ bridge_ip: address, username }), { mode: 0o600 });
}

// An X server of our own when none is given. -displayfd lets Xvfb pick a free display and tell
// us once it accepts connections.
export async function startXvfb(screen = '1920x1080x24') {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      let out = '';
      proc.stdio[3].on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(`:${out.trim()}`);
      });
      proc.on('error', reject);
      proc.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
    }),
    15000,
    'Xvfb start',
  );
  return {
    display,
    stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    },
  };
}

async function fetchJson(url) {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  return res.json();
}

/** One attached page target. */
class Page {
  constructor(client, target) {
    this.client = client;
    this.target = target;
    this.nextCollector = 1;
  }

  // `bridge: false` for a page that is not ours and so has no window.corvuline to wait for.
  static async attach(port, target, { bridge = true } = {}) {
    const client = await CDP({ host: '127.0.0.1', port, target: target.id, local: true });
    await Promise.all([client.Runtime.enable(), client.Page.enable(), client.DOM.enable()]);
    const page = new Page(client, target);
    if (bridge) await page.waitForBridge();
    return page;
  }

  /** Evaluates an expression in the page, awaiting a promise result; returns its value. */
  async evaluate(expression, { userGesture = false } = {}) {
    const { result, exceptionDetails } = await this.client.Runtime.evaluate({
      expression,
      awaitPromise: true,
      returnByValue: true,
      userGesture,
    });
    if (exceptionDetails) {
      const text = exceptionDetails.exception?.description || exceptionDetails.text;
      throw new Error(`page threw: ${text}`);
    }
    return result.value;
  }

  // The module script may still be loading, or a navigation may replace the context while we ask.
  async waitForBridge(timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    // Module scripts run before DOMContentLoaded, so by then the bridge is either there or broken.
    const expr = `new Promise((resolve) => {
      if (window.corvuline || document.readyState === 'complete') return resolve(!!window.corvuline);
      document.addEventListener('DOMContentLoaded', () => resolve(!!window.corvuline), { once: true });
    })`;
    let lastError;
    while (Date.now() < deadline) {
      try {
        if (await withTimeout(this.evaluate(expr), deadline - Date.now(), 'window.corvuline')) return;
      } catch (err) {
        lastError = err;
      }
      await pause(100);
    }
    throw new Error(`window.corvuline never appeared in ${this.target.url}: ${lastError?.message ?? ''}`);
  }

  /** Calls a command through the page's bridge: { ok: true, value } or { ok: false, error }. */
  async call(name, args = {}) {
    return this.evaluate(`(async () => {
      try {
        return { ok: true, value: await window.corvuline.invoke(${JSON.stringify(name)}, ${JSON.stringify(args)}) };
      } catch (e) {
        return { ok: false, error: typeof e === 'string' ? e : String(e) };
      }
    })()`);
  }

  async emit(name, payload) {
    const arg = payload === undefined ? '' : `, ${JSON.stringify(payload)}`;
    await this.evaluate(`window.corvuline.emit(${JSON.stringify(name)}${arg}), true`);
  }

  /**
   * Listens in the page for `name`; returns a getter of the payloads seen so far. The getter's
   * `waitFor(count, timeoutMs)` resolves once that many have arrived.
   */
  async collectEvents(name) {
    const key = `__e2eEvents${this.nextCollector++}`;
    await this.evaluate(`(async () => {
      const box = window.${key} = { payloads: [], waiters: [] };
      await window.corvuline.listen(${JSON.stringify(name)}, (e) => {
        box.payloads.push(e.payload);
        box.waiters = box.waiters.filter((w) => box.payloads.length < w.count || (w.resolve(), false));
      });
      return true;
    })()`);
    const get = () => this.evaluate(`window.${key}.payloads.slice()`);
    get.waitFor = (count = 1, timeoutMs = 10000) =>
      this.evaluate(`new Promise((resolve, reject) => {
        const box = window.${key};
        const done = () => resolve(box.payloads.slice());
        if (box.payloads.length >= ${count}) return done();
        const timer = setTimeout(() => reject(new Error('only ' + box.payloads.length + ' of ${count} ${name} events in ${timeoutMs} ms')), ${timeoutMs});
        box.waiters.push({ count: ${count}, resolve: () => { clearTimeout(timer); done(); } });
      })`);
    return get;
  }

  /** Resolves when an element matches `sel` (a MutationObserver, no polling); returns its text. */
  async waitForSelector(sel, timeoutMs = 10000) {
    return this.evaluate(`new Promise((resolve, reject) => {
      const sel = ${JSON.stringify(sel)};
      const found = () => document.querySelector(sel);
      if (found()) return resolve(found().textContent);
      const timer = setTimeout(() => { obs.disconnect(); reject(new Error('no ' + sel + ' after ${timeoutMs} ms')); }, ${timeoutMs});
      const obs = new MutationObserver(() => {
        const el = found();
        if (el) { obs.disconnect(); clearTimeout(timer); resolve(el.textContent); }
      });
      obs.observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
    })`);
  }

  /**
   * The middle of an element once it holds still and is what a click there would hit, as a
   * person waits for a page to settle before clicking: a layout that moves as statuses arrive
   * would otherwise send the click to whatever took the element's place. Falls back to where it
   * is after a few seconds.
   */
  async center(sel) {
    const box = await this.evaluate(`(async () => {
      // A hidden window draws no frames: a short wait stands in for one there.
      const frame = () => new Promise((r) => { requestAnimationFrame(() => r()); setTimeout(r, 50); });
      const deadline = Date.now() + 5000;
      let last = null;
      for (;;) {
        const el = document.querySelector(${JSON.stringify(sel)});
        if (!el) return null;
        el.scrollIntoView({ block: 'center', inline: 'center' });
        await frame();
        const r = el.getBoundingClientRect();
        const at = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        const still = last && last.x === at.x && last.y === at.y;
        const hit = document.elementFromPoint(at.x, at.y);
        if ((still && hit && (hit === el || el.contains(hit))) || Date.now() > deadline) return at;
        last = at;
      }
    })()`);
    if (!box) throw new Error(`no element ${sel}`);
    return box;
  }

  async click(sel) {
    const { x, y } = await this.center(sel);
    const { Input } = this.client;
    await Input.dispatchMouseEvent({ type: 'mouseMoved', x, y });
    await Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'left', clickCount: 1 });
    await Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button: 'left', clickCount: 1 });
  }

  async type(sel, text) {
    await this.click(sel);
    const focused = await this.evaluate(`(() => {
      const el = document.querySelector(${JSON.stringify(sel)});
      el.focus();
      return document.activeElement === el;
    })()`);
    if (!focused) throw new Error(`${sel} does not take focus`);
    for (const ch of text) {
      await this.client.Input.dispatchKeyEvent({ type: 'keyDown', key: ch, text: ch, unmodifiedText: ch });
      await this.client.Input.dispatchKeyEvent({ type: 'keyUp', key: ch });
    }
  }

  /** Sets a field the way typing or choosing would, so that React sees the change. */
  async setField(sel, value) {
    await this.evaluate(`(() => {
      const el = document.querySelector(${JSON.stringify(sel)});
      if (!el) throw new Error('no ' + ${JSON.stringify(sel)});
      const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, ${JSON.stringify(value)});
      el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
      return true;
    })()`);
  }

  /** Saves a PNG of the page; a bare file name goes into the artifacts folder. */
  async screenshot(file) {
    const out = path.isAbsolute(file) ? file : path.join(artifactsDir(), file);
    fs.mkdirSync(path.dirname(out), { recursive: true });
    const { data } = await this.client.Page.captureScreenshot({ format: 'png' });
    fs.writeFileSync(out, Buffer.from(data, 'base64'));
    return out;
  }

  async close() {
    try {
      await this.client.close();
    } catch {
      // Already gone with its window or the program.
    }
  }
}

/**
 * The first page target that `accept` takes on another web engine's debugging port (a bare web
 * view of the benchmarks), attached as a page that is not ours; asked for until it is there.
 */
export async function attachDebugPort(port, accept = () => true, timeoutMs = 20000) {
  const target = await until(
    async () => {
      try {
        return (await fetchJson(`http://127.0.0.1:${port}/json/list`)).find((t) => t.type === 'page' && accept(t)) ?? null;
      } catch {
        return null;
      }
    },
    Boolean,
    `a page on debugging port ${port}`,
    timeoutMs,
  );
  return Page.attach(port, target, { bridge: false });
}

/**
 * Starts the program. Options: `env` (added to the environment), `args` (command line), `t` (a
 * test context: the program is killed when that test ends), `startTimeoutMs`, `dirs` (a home
 * from makeHome() to start in again; the caller removes it, kill() leaves it), and `screen` (an X
 * server of its own with this screen, such as '1440x900x24', even when DISPLAY is set). The
 * overlay, watch-together and mouse-tracker servers get free ports unless `env` sets them.
 * The caller must also make sure `kill()` runs (t.after / after), even when a test fails.
 */
export async function startApp({ env = {}, args = [], t, startTimeoutMs = 60000, dirs, screen } = {}) {
  const bin = binaryPath();
  if (!fs.existsSync(bin)) {
    throw new Error(`no program at ${bin}: build it first or set CORVULINE_BIN`);
  }
  const keepHome = !!dirs;
  dirs ??= makeHome();
  // The debugging port is picked free before the program binds it, so another program can take it
  // in between: the web engine then says so and the start is tried again on another port.
  try {
    for (let attempt = 1; ; attempt++) {
      const app = await launch({ bin, env, args, t, startTimeoutMs, dirs, screen });
      if (app !== PORT_TAKEN) {
        app.keepHome = keepHome;
        return app;
      }
      if (attempt === 3) throw new Error('the debugging port was taken on three starts');
    }
  } catch (err) {
    if (!keepHome) fs.rmSync(dirs.HOME, { recursive: true, force: true });
    throw err;
  }
}

const PORT_TAKEN = Symbol('debugging port taken');

async function launch({ bin, env, args, t, startTimeoutMs, dirs, screen }) {
  const port = await freePort();
  const app = new App(dirs, port);
  app.keepHome = true; // until the start has succeeded: a retry starts in the same home
  live.add(app);
  t?.after(() => app.kill());
  try {
    let display = screen ? undefined : process.env.DISPLAY;
    if (!display) {
      app.xvfb = await startXvfb(screen);
      display = app.xvfb.display;
    }
    app.display = display;
    // Loopback servers of its own, so that files run side by side: the test's ports when it sets them.
    const servers = {};
    for (const name of ['CORVULINE_OVERLAY_PORT', 'CORVULINE_WATCH_PORT', 'CORVULINE_MOUSE_TRACKER_PORT']) {
      servers[name] = env[name] ?? String(await freePort());
    }
    const childEnv = {
      ...process.env,
      ...dirs,
      DISPLAY: display,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      LIBGL_ALWAYS_SOFTWARE: '1',
      CORVULINE_LOG: 'debug',
      // Turns on the back end's echo of "e2e-echo-request" as "e2e-echo".
      CORVULINE_E2E_ECHO: '1',
      // A signed-in page starts EventSub: without a fake of its own it meets a closed loopback port,
      // never the real service.
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9/ws',
      ...servers,
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
      ...env,
    };
    app.env = childEnv;
    // Its own process group, so that the web engine's helpers go with it.
    app.startedAt = performance.timeOrigin + performance.now();
    app.proc = spawn(bin, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    app.watch();
    // Only once our program holds the port are its targets ours to ask for.
    const bound = await app.waitForLog(
      (l) => l.includes(`DevTools listening on ws://127.0.0.1:${port}/`) || l.includes(DEVTOOLS_BIND_FAILED),
      startTimeoutMs,
    );
    if (bound.includes(DEVTOOLS_BIND_FAILED)) {
      await app.kill();
      return PORT_TAKEN;
    }
    await app.waitForPageTarget(startTimeoutMs);
    return app;
  } catch (err) {
    const tail = app.lines.slice(-40).join('\n');
    await app.kill();
    throw new Error(`${err.message}${tail ? `\n--- program output ---\n${tail}` : ''}`);
  }
}

const DEVTOOLS_BIND_FAILED = 'Cannot start http server for devtools';

class App {
  constructor(dirs, port) {
    this.dirs = dirs;
    this.home = dirs.HOME;
    this.port = port;
    this.lines = [];
    this.logWaiters = [];
    this.pages = [];
    this.page = null;
    this.proc = null;
    this.xvfb = null;
    this.display = null;
    this.exitInfo = null;
    this.exited = new Promise((resolve) => (this.resolveExit = resolve));
  }

  watch() {
    for (const stream of [this.proc.stdout, this.proc.stderr]) {
      readline.createInterface({ input: stream }).on('line', (line) => this.onLine(line));
    }
    this.proc.on('error', (err) => this.onExit({ code: null, signal: null, error: err }));
    // 'close' waits for both output streams, so every line is in before anyone sees the exit.
    this.proc.on('close', (code, signal) => this.onExit({ code, signal }));
  }

  onLine(line) {
    this.lines.push(line);
    this.logWaiters = this.logWaiters.filter((w) => !(w.test(line) && (w.resolve(line), true)));
  }

  onExit(info) {
    if (this.exitInfo) return;
    this.exitInfo = info;
    for (const w of this.logWaiters) w.reject(new Error(`program exited (${info.code ?? info.signal}) before ${w.what}`));
    this.logWaiters = [];
    this.resolveExit(info);
  }

  /** The port of the program's overlay server (CORVULINE_OVERLAY_PORT). */
  get overlayPort() {
    return Number(this.env.CORVULINE_OVERLAY_PORT);
  }

  get running() {
    return this.proc !== null && this.exitInfo === null;
  }

  /** Resolves with the first log line (seen so far or later) that matches a RegExp or contains a text. */
  waitForLog(pattern, timeoutMs = 30000) {
    const test =
      typeof pattern === 'function' ? pattern : typeof pattern === 'string' ? (l) => l.includes(pattern) : (l) => pattern.test(l);
    const seen = this.lines.find(test);
    if (seen !== undefined) return Promise.resolve(seen);
    if (!this.running) return Promise.reject(new Error(`program is not running; no line ${pattern}`));
    return withTimeout(
      new Promise((resolve, reject) => this.logWaiters.push({ test, resolve, reject, what: String(pattern) })),
      timeoutMs,
      `log line ${pattern}`,
    );
  }

  /** All page targets of the web engine. */
  async targets() {
    const list = await fetchJson(`http://127.0.0.1:${this.port}/json/list`);
    return list.filter((t) => t.type === 'page');
  }

  // The debugging server has no "target created" push over plain HTTP, so ask until it is there.
  async waitForTarget(accept, timeoutMs, what) {
    const deadline = Date.now() + timeoutMs;
    let lastError;
    while (Date.now() < deadline) {
      if (!this.running)
        throw new Error(`program exited (${this.exitInfo.code ?? this.exitInfo.signal}) while waiting for ${what}`);
      try {
        const found = (await this.targets()).find(accept);
        if (found) return found;
      } catch (err) {
        lastError = err;
      }
      await pause(150);
    }
    throw new Error(`no ${what} after ${timeoutMs} ms${lastError ? ` (${lastError.message})` : ''}`);
  }

  async waitForPageTarget(timeoutMs) {
    const target = await this.waitForTarget((t) => t.url.startsWith(PAGE_ORIGIN), timeoutMs, 'page target');
    this.page = await this.attach(target);
  }

  /** Attaches to another page target (a second window); closed with the program. */
  async attach(target) {
    const page = await Page.attach(this.port, target);
    this.pages.push(page);
    return page;
  }

  /** Attaches to the first page target whose URL starts with `prefix`, a page that is not ours. */
  async attachForeign(prefix, timeoutMs = 20000) {
    const target = await this.waitForTarget((t) => t.url.startsWith(prefix), timeoutMs, `page target ${prefix}`);
    const page = await Page.attach(this.port, target, { bridge: false });
    this.pages.push(page);
    return page;
  }

  /** Waits for a page target of our origin other than those given, and attaches to it. */
  async attachNew(knownIds, timeoutMs = 20000) {
    const target = await this.waitForTarget(
      (t) => t.url.startsWith(PAGE_ORIGIN) && !knownIds.includes(t.id),
      timeoutMs,
      'new page target',
    );
    return this.attach(target);
  }

  /**
   * Starts the program once more beside this one, in the same home and on the same display, and
   * waits for that start to end: { code, signal, lines }.
   */
  async startAnother(timeoutMs = 30000) {
    const proc = spawn(binaryPath(), [], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const lines = [];
    for (const stream of [proc.stdout, proc.stderr]) {
      readline.createInterface({ input: stream }).on('line', (line) => lines.push(line));
    }
    const ended = new Promise((resolve) => proc.on('close', (code, signal) => resolve({ code, signal, lines })));
    try {
      return await withTimeout(ended, timeoutMs, 'the other start to end');
    } catch (err) {
      try {
        process.kill(-proc.pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
      throw new Error(`${err.message}\n${lines.join('\n')}`);
    }
  }

  /** Moves the first window's page to `route` as its own links do, without a page load. */
  async goTo(route) {
    await this.evaluate(`(() => {
      history.pushState(null, '', ${JSON.stringify(route)});
      dispatchEvent(new PopStateEvent('popstate'));
      return true;
    })()`);
  }

  // The first window's page, for short calls in tests.
  evaluate(expr, opts) {
    return this.page.evaluate(expr, opts);
  }
  call(name, args) {
    return this.page.call(name, args);
  }
  emit(name, payload) {
    return this.page.emit(name, payload);
  }
  collectEvents(name) {
    return this.page.collectEvents(name);
  }
  waitForSelector(sel, ms) {
    return this.page.waitForSelector(sel, ms);
  }
  click(sel) {
    return this.page.click(sel);
  }
  type(sel, text) {
    return this.page.type(sel, text);
  }
  setField(sel, value) {
    return this.page.setField(sel, value);
  }
  screenshot(file) {
    return this.page.screenshot(file);
  }

  async closePages() {
    const pages = this.pages;
    this.pages = [];
    await Promise.all(pages.map((p) => p.close()));
  }

  /** Asks the program to quit (SIGTERM) and waits for it: { code, signal, lines }. */
  async quit(timeoutMs = 20000) {
    await this.closePages();
    if (this.running) {
      this.proc.kill('SIGTERM');
      try {
        await withTimeout(this.exited, timeoutMs, 'exit after SIGTERM');
      } catch {
        this.signalGroup('SIGKILL');
        await this.exited;
      }
    }
    const info = this.exitInfo ?? { code: null, signal: null };
    await this.kill();
    return { code: info.code, signal: info.signal, lines: this.lines.slice() };
  }

  signalGroup(signal) {
    if (!this.proc?.pid) return;
    try {
      process.kill(-this.proc.pid, signal);
    } catch {
      // The group is already gone.
    }
  }

  /** Ends everything this app started and removes its home. Safe to call more than once. */
  async kill() {
    await this.closePages();
    if (this.running) {
      this.signalGroup('SIGKILL');
      await this.exited;
    }
    this.killNow();
  }

  // Synchronous part of kill(), also used when node itself exits.
  killNow() {
    this.signalGroup('SIGKILL'); // helpers left behind by the main process
    this.xvfb?.stop();
    this.xvfb = null;
    if (!this.keepHome) fs.rmSync(this.home, { recursive: true, force: true });
    live.delete(this);
  }
}

// ---- the streamer's browser --------------------------------------------------------------------

/**
 * Debian's headless Chromium, standing in for the streamer's browser where the program hands a
 * page to it (the sign-in's callback page). It resolves no name but localhost and 127.0.0.1, so it reaches only
 * loopback servers. `open(url)` loads an address in a new tab and attaches to it (a page without
 * the bridge); `stop()` ends the browser and removes its profile; node's exit ends it too.
 */
export async function startChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-chromium-'));
  const port = await freePort();
  const args = [
    '--headless',
    `--remote-debugging-port=${port}`,
    '--remote-debugging-address=127.0.0.1',
    `--user-data-dir=${profile}`,
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-gpu',
    '--disable-extensions',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--password-store=basic',
    '--use-mock-keychain',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    'about:blank',
  ];
  const proc = spawn(process.env.CORVULINE_CHROMIUM || 'chromium', args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const errors = [];
  readline.createInterface({ input: proc.stderr }).on('line', (line) => errors.push(line));
  let exited = false;
  const gone = new Promise((resolve) => proc.once('exit', () => ((exited = true), resolve())));
  const killNow = () => {
    try {
      if (!exited) process.kill(-proc.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  };
  process.on('exit', killNow);
  const pages = [];
  const stop = async () => {
    await Promise.all(pages.splice(0).map((p) => p.close()));
    killNow();
    await withTimeout(gone, 10000, 'chromium exit').catch(() => {});
    process.off('exit', killNow);
    // The browser's own children may still be writing into the profile for a moment.
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    await until(
      () =>
        exited
          ? 'exited'
          : fetchJson(`http://127.0.0.1:${port}/json/version`).then(
              () => 'up',
              () => 'starting',
            ),
      (state) => state !== 'starting',
      'chromium start',
      30000,
    ).then((state) => {
      if (state === 'exited') throw new Error('chromium exited before it listened');
    });
  } catch (err) {
    await stop();
    throw new Error(`${err.message}${errors.length ? `\n${errors.slice(-20).join('\n')}` : ''}`);
  }
  return {
    async open(url) {
      // A blank tab first: the address goes over the protocol, not inside /json/new's own.
      const target = await CDP.New({ host: '127.0.0.1', port });
      const page = await Page.attach(port, target, { bridge: false });
      pages.push(page);
      const { errorText } = await page.client.Page.navigate({ url });
      if (errorText) throw new Error(`${url}: ${errorText}`);
      return page;
    },
    stop,
  };
}

// ---- the fake peers ---------------------------------------------------------------------------

/** The fake of a peer as a process (tests/fakes/<peer>/main.cpp), built beside the tests. */
function fakeBinary(peer) {
  return (
    process.env[`CORVULINE_FAKE_${peer.toUpperCase()}`] ||
    path.join(path.dirname(binaryPath()), 'tests', `corvuline_fake_${peer}`)
  );
}

/**
 * Starts a fake peer's process. It prints "port <n>" once it listens, answers each command line
 * with "done" (or "error <text>"), and ends when its standard input closes, so it never outlives
 * the suite. Other lines go to `onLine`.
 */
async function startFakeProcess(peer, onLine = () => {}, args = []) {
  const proc = spawn(fakeBinary(peer), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  let exited = false;
  const gone = new Promise((resolve) => proc.once('exit', () => ((exited = true), resolve())));
  const stopNow = () => exited || proc.kill('SIGKILL');
  process.on('exit', stopNow);
  const port = await withTimeout(
    new Promise((resolve, reject) => {
      proc.once('error', reject);
      proc.once('exit', (code) => reject(new Error(`fake ${peer} exited (${code}) before it listened`)));
      readline.createInterface({ input: proc.stdout }).on('line', (line) => {
        if (line.startsWith('port ')) resolve(Number(line.slice(5)));
        else if (line === 'done' || line.startsWith('error ')) answers.shift()?.(line);
        else onLine(line);
      });
    }),
    15000,
    `fake ${peer} start`,
  ).catch((err) => {
    stopNow();
    throw err;
  });
  return {
    port,
    /** Sends one command line; resolves once the fake has carried it out. */
    async command(line) {
      const answer = await withTimeout(
        new Promise((resolve) => {
          answers.push(resolve);
          proc.stdin.write(`${line}\n`);
        }),
        10000,
        `fake ${peer}: ${line}`,
      );
      if (answer !== 'done') throw new Error(`fake ${peer}: ${line}: ${answer}`);
    },
    async stop() {
      proc.stdin.end();
      await withTimeout(gone, 10000, `fake ${peer} exit`).catch(stopNow);
      process.off('exit', stopNow);
    },
  };
}

/**
 * The real OBS Studio, started by tests/support/obs_studio.sh (its header says what OBS is set up
 * with) in a throw-away home of its own, with obs-websocket on a free loopback port and no
 * password. Resolves once the websocket server listens. `kill()` is a crash (SIGKILL), `stop()` a
 * quit; `start()` brings OBS back on the same port and home. The caller runs `remove()` in
 * `after` (it stops OBS and deletes the home); node's exit kills OBS too.
 */
export async function startObsStudio() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-obs-'));
  const port = await freePort();
  // OBS needs a display: an X server of its own when none is given, kept over its restarts.
  const xvfb = process.env.DISPLAY ? null : await startXvfb();
  const display = xvfb?.display ?? process.env.DISPLAY;
  const stopXvfb = () => xvfb?.stop();
  process.on('exit', stopXvfb);
  let proc = null;
  let output = [];
  const runningNow = () => proc !== null && proc.exitCode === null && proc.signalCode === null;
  const killNow = () => runningNow() && proc.kill('SIGKILL');
  process.on('exit', killNow);
  const ended = (p) =>
    new Promise((resolve) => (p.exitCode !== null || p.signalCode !== null ? resolve() : p.once('exit', resolve)));
  const listening = () =>
    new Promise((resolve) => {
      const socket = net.connect({ host: '127.0.0.1', port }, () => (socket.destroy(), resolve(true)));
      socket.once('error', () => resolve(false));
    });
  const studio = {
    port,
    home,
    async start(timeoutMs = 60000) {
      if (runningNow()) throw new Error('OBS Studio is already running');
      output = [];
      proc = spawn('bash', [path.join(repoRoot, 'tests', 'support', 'obs_studio.sh'), home, String(port)], {
        env: { ...process.env, DISPLAY: display },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      for (const stream of [proc.stdout, proc.stderr]) {
        readline.createInterface({ input: stream }).on('line', (line) => output.push(line));
      }
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        if (await listening()) return;
        if (!runningNow()) break;
        await pause(200);
      }
      const why = runningNow() ? `did not listen on ${port} within ${timeoutMs} ms` : 'ended before it listened';
      killNow();
      throw new Error(`OBS Studio ${why}:\n${output.slice(-30).join('\n')}`);
    },
    async kill() {
      const p = proc;
      if (!p) return;
      killNow();
      await ended(p);
    },
    async stop(timeoutMs = 15000) {
      const p = proc;
      if (!runningNow()) return;
      p.kill('SIGTERM');
      await withTimeout(ended(p), timeoutMs, 'OBS Studio to quit').catch(() => studio.kill());
    },
    async remove() {
      await studio.stop();
      process.off('exit', killNow);
      process.off('exit', stopXvfb);
      stopXvfb();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  try {
    await studio.start();
  } catch (err) {
    await studio.remove();
    throw err;
  }
  return studio;
}

/**
 * A second obs-websocket 5 client of OBS at `port` (no password), as another program or the
 * streamer's own tools would be: `request(type, data)` answers with the response's "d", and
 * `close()` ends it. It subscribes to the event categories of `subscriptions` (none by default)
 * and hands each event's "d" to `onEvent`.
 */
export async function obsClient(port, { subscriptions = 0, onEvent = () => {}, timeoutMs = 15000 } = {}) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}`, 'obswebsocket.json');
  const waiting = new Map();
  let identified;
  const ready = new Promise((resolve, reject) => {
    identified = resolve;
    socket.once('error', reject);
    socket.once('close', (code) => reject(new Error(`OBS closed the connection (${code})`)));
  });
  socket.on('message', (data) => {
    const frame = JSON.parse(String(data));
    if (frame.op === 0) socket.send(JSON.stringify({ op: 1, d: { rpcVersion: 1, eventSubscriptions: subscriptions } }));
    else if (frame.op === 2) identified();
    else if (frame.op === 5) onEvent(frame.d);
    else if (frame.op === 7) waiting.get(frame.d.requestId)?.(frame.d);
  });
  await withTimeout(ready, timeoutMs, 'OBS to identify a second client');
  let next = 0;
  return {
    request(requestType, requestData) {
      const requestId = `e2e-${++next}`;
      const answered = new Promise((resolve) => waiting.set(requestId, (d) => (waiting.delete(requestId), resolve(d))));
      socket.send(JSON.stringify({ op: 6, d: { requestType, requestId, requestData } }));
      return withTimeout(answered, timeoutMs, `OBS to answer ${requestType}`);
    },
    close: () => socket.close(),
  };
}

/** The obs-websocket fake with a small streamer's OBS: its port and every request it saw. */
export async function startFakeObs() {
  const requests = [];
  const waiters = [];
  let programScene;
  const fake = await startFakeProcess('obs', (line) => {
    if (line.startsWith('scene ')) programScene = line.slice(6);
    if (!line.startsWith('request ')) return;
    const rest = line.slice(8);
    const space = rest.indexOf(' ');
    const request = { type: rest.slice(0, space), data: JSON.parse(rest.slice(space + 1)) };
    requests.push(request);
    for (const w of [...waiters]) if (w.test(request)) (waiters.splice(waiters.indexOf(w), 1), w.resolve(request));
  });
  return {
    port: fake.port,
    requests,
    /** The first request (seen so far or later) that passes `test`. */
    waitFor(test, what, timeoutMs = 15000) {
      const seen = requests.find(test);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`fake OBS saw no ${what}`)), timeoutMs);
        waiters.push({ test, resolve: (r) => (clearTimeout(timer), resolve(r)) });
      });
    },
    count(type) {
      return requests.filter((r) => r.type === type).length;
    },
    /**
     * Changes OBS as the streamer would in OBS itself, with OBS's state events: streaming,
     * recording, replayActive, replayAvailable, streamReconnecting, streamStartFails.
     */
    set: (changes) => fake.command(`set ${JSON.stringify(changes)}`),
    /** OBS crashes: nothing listens on its port, every client is cut. */
    crash: () => fake.command('crash'),
    /** OBS is started again, on the same port, showing the scene it showed. */
    listen: () => fake.command('listen'),
    /** The scene OBS shows now. */
    async programScene() {
      await fake.command('scene');
      return programScene;
    },
    stop: () => fake.stop(),
  };
}

/**
 * The Twitch fake (identity service and Helix) at `url`. It accepts the tokens of the accounts
 * it is given; each change resolves once the fake holds it.
 */
export async function startTwitchFake() {
  let eventsubPort = 0;
  const sessions = [];
  const subscriptions = [];
  let listed = [];
  let raids = [];
  let redemptions = [];
  const fake = await startFakeProcess('twitch', (line) => {
    const [word, ...rest] = line.split(' ');
    if (word === 'reward') listed.push(JSON.parse(line.slice(7)));
    else if (word === 'redemption') redemptions.push(JSON.parse(line.slice(11)));
    else if (word === 'raid') raids.push(JSON.parse(line.slice(5)));
    else if (word === 'eventsub') eventsubPort = Number(rest[0]);
    else if (word === 'eventsub-session') sessions.push(rest[0]);
    else if (word === 'subscription') subscriptions.push({ type: rest[0], session: rest[1] });
  });
  const send = (verb, value) => fake.command(value === undefined ? verb : `${verb} ${JSON.stringify(value)}`);
  return {
    url: `http://127.0.0.1:${fake.port}`,
    /** The EventSub websocket service beside it (give the program this as CORVULINE_EVENTSUB_URL). */
    eventsubUrl: `ws://127.0.0.1:${eventsubPort}/ws`,
    /** The session ids of every EventSub welcome, and every subscription made ({ type, session }). */
    sessions,
    subscriptions,
    /** A token the service accepts: { id, login, display_name, broadcaster_type }. */
    addAccount: (token, account) => send('account', { token, ...account }),
    /** The next sign-ins grant this token. */
    grant: (token) => send('grant', token),
    /** The next sign-ins are declined by the streamer. */
    decline: () => send('decline'),
    /** Changes the channel: broadcaster_id, broadcaster_login, broadcaster_name, game_id, game_name, title, tags, delay, partner. */
    channel: (changes) => send('channel', changes),
    /** The categories the search looks through. */
    categories: (list) => send('categories', list),
    /** Live with { viewer_count, started_at }, or offline. */
    live: (stream) => send('live', stream),
    offline: () => send('offline'),
    /** A reward the application made: { id, title, cost, background_color }. */
    addReward: (reward) => send('reward', reward),
    /** An unfulfilled redemption: { id, reward_id, user_name, redeemed_at, user_input }. */
    addRedemption: (redemption) => send('redemption', redemption),
    /**
     * Another channel: { id, login, name, profile_image_url, live: { game_id, game_name, title,
     * viewer_count, language, tags, started_at } }, live when `live` is given.
     */
    otherChannel: (channel) => send('other_channel', channel),
    /** One user id follows another. */
    follow: (follower, channel) => send('follow', { follower, channel }),
    /** Every raid start the fake was asked for: { from_broadcaster_id, to_broadcaster_id }. */
    async raids() {
      raids = [];
      await send('raids');
      return raids;
    },
    /** Every reward the fake holds, as the fake keeps it. */
    async rewards() {
      listed = [];
      await send('rewards');
      return listed;
    },
    /** Every redemption the fake holds, in the order made: { id, reward_id, status }. */
    async redemptions() {
      redemptions = [];
      await send('redemptions');
      return redemptions;
    },
    /** Every EventSub subscription is refused with this status until acceptEventSub(). */
    refuseEventSub: (status) => send('eventsub_refuse', status),
    acceptEventSub: () => send('eventsub_refuse', null),
    stop: () => fake.stop(),
  };
}

/**
 * The Hue fakes: one bridge (`bridge`, its address) and the discovery service that lists it
 * (give the program `discoveryUrl` as CORVULINE_HUE_DISCOVERY_URL).
 */
export async function startHueFake() {
  let bridge;
  let seen = [];
  let user;
  let lights;
  const fake = await startFakeProcess('hue', (line) => {
    if (line.startsWith('bridge ')) bridge = line.slice(7);
    else if (line.startsWith('user ')) user = line.slice(5);
    else if (line.startsWith('lights ')) lights = JSON.parse(line.slice(7));
    else if (line.startsWith('request ')) {
      const [method, target, ...body] = line.slice(8).split(' ');
      seen.push({ method, target, body: body.join(' ') });
    }
  });
  return {
    bridge,
    discoveryUrl: `http://127.0.0.1:${fake.port}`,
    /** The streamer presses the bridge's link button. */
    pressLinkButton: () => fake.command('press'),
    /** A user name the bridge issued, as a pairing made earlier would have. */
    async addUser() {
      await fake.command('user');
      return user;
    },
    /** Every light as the bridge holds it now, by id. */
    async lights() {
      await fake.command('lights');
      return lights;
    },
    /** The bridge's scenes from now on, by id, replacing those it had. */
    setScenes: (scenes) => fake.command(`scenes ${JSON.stringify(scenes)}`),
    /** The bridge drops off the network (connections are refused) until comeBack(). */
    goAway: () => fake.command('away'),
    comeBack: () => fake.command('back'),
    /** Every request the bridge saw so far: { method, target, body }. */
    async requests() {
      seen = [];
      await fake.command('requests');
      return seen;
    },
    stop: () => fake.stop(),
  };
}

/**
 * The Twitch chat server fake, in the clear on loopback (give the program `url` as
 * CORVULINE_IRC_URL), or over TLS with `tls: { certificate, key }` (PEM files for "localhost";
 * the program trusts their authority through CORVULINE_TEST_CA_FILE). `lines` holds every line
 * a client sent, as "<connection> <line>".
 */
export async function startIrcFake({ tls } = {}) {
  const lines = [];
  const waiters = [];
  const fake = await startFakeProcess(
    'irc',
    (line) => {
      if (!line.startsWith('line ')) return;
      lines.push(line.slice(5));
      for (const w of [...waiters]) if (w.test.test(line.slice(5))) (waiters.splice(waiters.indexOf(w), 1), w.resolve());
    },
    tls ? ['--tls', tls.certificate, tls.key] : [],
  );
  const send = (verb, value) => fake.command(value === undefined ? verb : `${verb} ${JSON.stringify(value)}`);
  return {
    url: tls ? `ircs://localhost:${fake.port}` : `irc://127.0.0.1:${fake.port}`,
    lines,
    /** Resolves once a client has sent a line matching `pattern`. */
    waitForLine(pattern, timeoutMs = 15000) {
      if (lines.some((l) => pattern.test(l))) return Promise.resolve();
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`fake IRC saw no ${pattern}`)), timeoutMs);
        waiters.push({ test: pattern, resolve: () => (clearTimeout(timer), resolve()) });
      });
    },
    /**
     * Resolves once a reading connection (one that asked for tags) has joined `#channel`: lines
     * said before that reach no one, as on Twitch.
     */
    async waitForReader(channel, timeoutMs = 15000) {
      const joined = () => {
        const readers = new Set(lines.filter((l) => / CAP REQ :.*twitch\.tv\/tags/.test(l)).map((l) => l.split(' ')[0]));
        return lines.some((l) => l.endsWith(` JOIN #${channel}`) && readers.has(l.split(' ')[0]));
      };
      const deadline = Date.now() + timeoutMs;
      while (!joined()) {
        if (Date.now() > deadline) throw new Error(`no reading connection joined #${channel}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    /** A token that signs in as `login`. */
    token: (token, login) => send('token', { token, login }),
    /** A viewer's line: { channel, login, text, tags }. */
    say: (line) => send('say', line),
    ping: () => send('ping'),
    reconnect: () => send('reconnect'),
    close: () => send('close'),
    /** While refusing, nothing listens on the port: every connection attempt is refused. */
    refuse: (refusing) => send('refuse', { refusing }),
    stop: () => fake.stop(),
  };
}

/**
 * The YouTube Data API fake (give the program `url` as CORVULINE_YOUTUBE_URL). It accepts the
 * keys it is given and spends a day's quota in units; each change resolves once the fake holds it.
 */
export async function startYouTubeFake() {
  const fake = await startFakeProcess('youtube');
  const send = (verb, value) => fake.command(value === undefined ? verb : `${verb} ${JSON.stringify(value)}`);
  return {
    url: `http://127.0.0.1:${fake.port}/youtube/v3`,
    addKey: (key) => send('key', key),
    /** A channel { id, handle }. */
    channel: (channel) => send('channel', channel),
    /** The channel broadcasts: { channel, video, chat }. */
    live: (broadcast) => send('live', broadcast),
    end: (video) => send('end', video),
    /** A viewer's text message: { chat, author, text }. */
    message: (message) => send('message', message),
    /** What chat pages suggest as the next wait, in ms (null: none). */
    interval: (ms) => send('interval', ms),
    quota: (units) => send('quota', units),
    /** Canned answers { path, status, body, times } until cleared. */
    answer: (canned) => send('answer', canned),
    stall: (path) => send('stall', path),
    clear: () => send('clear'),
    stop: () => fake.stop(),
  };
}

/**
 * The model hub fake (give the program `url` as CORVULINE_MODEL_HUB_URL): it serves the model
 * folders it is given, at full speed or at a slow rate.
 */
export async function startModelHubFake() {
  const fake = await startFakeProcess('model_hub');
  const send = (verb, value) => fake.command(`${verb} ${JSON.stringify(value)}`);
  return {
    url: `http://127.0.0.1:${fake.port}`,
    /** A folder of config.json and model.safetensors under a repository such as "openai/whisper-tiny". */
    publish: (repository, folder) => send('publish', { repository, folder }),
    /** Bytes per second of the weights from the next download on; 0 for full speed. */
    rate: (bytesPerSecond) => send('rate', bytesPerSecond),
    stop: () => fake.stop(),
  };
}

/**
 * The Spotify fake: the accounts service at `url` (give the program CORVULINE_SPOTIFY_ACCOUNTS_URL)
 * and the Web API at `apiUrl` (CORVULINE_SPOTIFY_API_URL). Each change resolves once the fake
 * holds it.
 */
export async function startSpotifyFake() {
  let seen = [];
  const fake = await startFakeProcess('spotify', (line) => {
    if (line.startsWith('request ')) seen.push(JSON.parse(line.slice(8)));
  });
  const send = (verb, value) => fake.command(`${verb} ${JSON.stringify(value)}`);
  return {
    url: `http://127.0.0.1:${fake.port}`,
    apiUrl: `http://127.0.0.1:${fake.port}/v1`,
    /** The profile: { name, images }. */
    user: (profile) => send('user', profile),
    /** The track now playing: { name, artists, durationMs, progressMs, isPlaying }, or null. */
    playing: (track) => send('playing', track),
    /** The queue: a number of made-up tracks, or [{ name, artists, durationMs }]. */
    queue: (tracks) => send('queue', tracks),
    /** Every request so far: { method, path, query, form, bearer }. */
    async requests() {
      seen = [];
      await fake.command('requests');
      return seen;
    },
    stop: () => fake.stop(),
  };
}
