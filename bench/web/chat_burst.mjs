// A raid-sized chat through the real program: the Twitch chat server fake over TLS sends
// real-shaped lines (Twitch's tags, emotes) at 20, 100 and 200 lines/s, BURST_SECONDS each, and
// each surface that shows chat is timed from the line's send to the socket until the frame that
// draws it (p50, p99), with a page command's p99 during the burst and the CPU of the process
// trees, each beside a bare Qt WebEngine window (bench_bare_webview, from the one launcher of
// processes.mjs) doing the same work with plain DOM:
//   - the Chat screen, beside a bare list of the same cap that the same lines reach through its
//     Qt process one by one, as the program's page gets them;
//   - the chat overlay page in a viewer window (OBS's place), and the pop-out window, both
//     polling the overlay server, beside a bare page polling a plain loopback server the same way
//     (every 200 ms while lines come) and drawing the same lines into as many cards. A polling
//     page slows its asks to one a second while chat is quiet, so a burst's first 2 s reach it at
//     that pace: they are reported apart, and the timed lines are the ones that follow.
// The page command is `get_app_version`, every 50 ms from the main window's page, beside the
// same loop at rest; the bare list makes a call of its own to its Qt process at the same pace, so
// that the CPU beside it counts the same work. A line's time is stamped where the frame that holds it starts (the next
// animation frame after the row went into the document), the same way on every page. Runs
// alternate between the program and its floor so that both meet the machine as it is.
// Prints its figures beside the targets; a missed target is not a failure. BURST_SECONDS (30)
// and BURST_RATES ("20,100,200") shorten a trial run; BURST_SURFACES ("chat,overlay,popout") runs
// only the surfaces named, each with its floor.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  attachDebugPort,
  freePort,
  makeHome,
  repoRoot,
  startApp,
  startIrcFake,
  startTwitchFake,
} from '../../tests/e2e/harness.mjs';
import { TICKS_PER_SECOND, groupTicks, groupTicksByKind, startBareWindow } from './processes.mjs';
import { record } from './table.mjs';

const BURST_SECONDS = Number(process.env.BURST_SECONDS || 30);
const RATES = (process.env.BURST_RATES || '20,100,200').split(',').map(Number);
const SURFACES = new Set((process.env.BURST_SURFACES || 'chat,overlay,popout').split(','));
const DRAIN_MS = 5000;
const COMMAND_EVERY_MS = 50;
const LIST_CAP = 100; // the Chat screen's max_messages as it starts
const CARDS_CAP = 200; // the overlay page's cards
const SERVED = 100; // the overlay data's max_messages as it starts
const POLL_MS = 200;
const LEAD_IN_MS = 2000; // a polling page's first lines after a quiet spell, told apart
const POLL_SIZE = '400x600'; // the pop-out's size; the viewer and the bare poller take it too
const CHANNEL = 'streamer';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const verdict = (met) => (met ? 'met' : 'MISSED');
const now = () => performance.timeOrigin + performance.now();
const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);

// ---- the lines -----------------------------------------------------------------------------------

const EMOTES = { Kappa: '25', PogChamp: '305954156', LUL: '425618', HeyGuys: '30259' };
const PHRASES = [
  ['PogChamp', 'the raid is here'],
  ['let', 'us', 'go', 'Kappa', 'Kappa'],
  ['HeyGuys', 'first', 'time', 'here', 'from', 'the', 'raid'],
  ['that', 'was', 'close', 'LUL'],
  ['hype', 'hype', 'hype', 'PogChamp', 'PogChamp', 'PogChamp'],
  ['!hi'],
];
const COLORS = ['#1E90FF', '#FF4500', '#2E8B57', '#DAA520', '#8A2BE2', ''];
const hex = (n) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join('');
const uuid = () => `${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}`;

/** Line `seq` as a viewer types it, with the tags Twitch sends beside it (emote positions included). */
function chatLine(seq) {
  const viewer = seq % 400;
  const words = [...PHRASES[seq % PHRASES.length], `seq${seq}`];
  const text = words.join(' ');
  const spots = new Map();
  let at = 0;
  for (const word of words) {
    if (EMOTES[word]) spots.set(EMOTES[word], [...(spots.get(EMOTES[word]) ?? []), `${at}-${at + word.length - 1}`]);
    at += word.length + 1;
  }
  const emotes = [...spots].map(([id, ranges]) => `${id}:${ranges.join(',')}`).join('/');
  const color = COLORS[viewer % COLORS.length];
  const name = `Raider${viewer}`;
  const tags = [
    `badge-info=${viewer % 3 ? `subscriber/${viewer % 30}` : ''}`,
    `badges=${viewer % 3 ? `subscriber/${viewer % 30},premium/1` : 'premium/1'}`,
    `client-nonce=${hex(32)}`,
    `color=${color}`,
    `display-name=${name}`,
    `emotes=${emotes}`,
    'first-msg=0',
    'flags=',
    `id=${uuid()}`,
    'mod=0',
    'returning-chatter=0',
    'room-id=1001',
    `subscriber=${viewer % 3 ? 1 : 0}`,
    `tmi-sent-ts=${Date.now()}`,
    'turbo=0',
    `user-id=${5000000 + viewer}`,
    'user-type=',
  ].join(';');
  return { login: name.toLowerCase(), name, text, color, tags };
}

/** Calls `send(seq)` at `rate` a second for `ms`, on a steady schedule; resolves with the seqs sent. */
async function paced(rate, ms, firstSeq, send) {
  const start = performance.now();
  const total = Math.round((rate * ms) / 1000);
  let sent = 0;
  while (sent < total) {
    const due = Math.min(total, Math.floor(((performance.now() - start) * rate) / 1000) + 1);
    while (sent < due) send(firstSeq + sent++);
    const next = start + (sent * 1000) / rate;
    await pause(Math.max(0, next - performance.now()));
  }
  return { first: firstSeq, count: total };
}

// ---- what each page reports -------------------------------------------------------------------

// The same in every page: a row that goes into the document is stamped at the start of the next
// animation frame, the one that draws it.
const OBSERVE = `(() => {
  if (window.__burst) return true;
  if (!document.body) return false;
  const box = window.__burst = { drawn: new Map(), waiting: [], frame: 0, asks: [], long: [] };
  // A polling page's asks (when each began and how long its answer took) and the page's long
  // tasks, to tell a late poll from a slow answer.
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (/\\/state(\\?|$)/.test(e.name)) box.asks.push([performance.timeOrigin + e.startTime, e.responseEnd - e.startTime]);
    }
    performance.clearResourceTimings();
  }).observe({ type: 'resource' });
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) box.long.push([performance.timeOrigin + e.startTime, e.duration]);
    }).observe({ type: 'longtask' });
  } catch (_) {}
  new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) {
      if (node.nodeType !== 1) continue;
      // Text node by text node: a node added may hold several rows, whose texts run together.
      const texts = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
      while (texts.nextNode()) {
        for (const m of texts.currentNode.data.matchAll(/\\bseq(\\d+)\\b/g)) box.waiting.push(Number(m[1]));
      }
    }
    if (box.waiting.length && !box.frame) box.frame = requestAnimationFrame(() => {
      const at = performance.timeOrigin + performance.now();
      for (const seq of box.waiting) if (!box.drawn.has(seq)) box.drawn.set(seq, at);
      box.waiting = [];
      box.frame = 0;
    });
  }).observe(document.body, { childList: true, subtree: true });
  return true;
})()`;

// Observes a page's lines once its document has a body (a window just opened may not have one yet).
async function observe(page) {
  for (const end = Date.now() + 20000; Date.now() < end; await pause(50)) {
    if (await page.evaluate(OBSERVE)) return;
  }
  throw new Error('the page never had a document body to observe');
}

const drawnSince = (first) => `[...window.__burst.drawn].filter(([seq]) => seq >= ${first})`;
const asksBetween = (from, to) =>
  `[window.__burst.asks.filter(([at]) => at >= ${from} && at <= ${to}), window.__burst.long.filter(([at]) => at >= ${from} && at <= ${to})]`;

// A loop of page commands in the page, running until stopped: the round trips it saw.
const COMMANDS_START = `(() => {
  const box = window.__commands = { times: [], running: true };
  (async () => {
    while (box.running) {
      const start = performance.now();
      await window.corvuline.invoke('get_app_version');
      box.times.push(performance.now() - start);
      await new Promise((r) => setTimeout(r, ${COMMAND_EVERY_MS}));
    }
  })();
  return true;
})()`;
const COMMANDS_STOP = `(() => { window.__commands.running = false; return window.__commands.times; })()`;

// ---- one run ----------------------------------------------------------------------------------

let nextSeq = 1;

/**
 * One burst: `send(seq)` paced at `rate`, the CPU of `groups` over the burst, and, once every
 * line is drawn or DRAIN_MS has passed, each line's delay on `page`.
 */
async function burst({ rate, page, groups, send, commands, leadIn = false }) {
  const sentAt = new Map();
  if (commands) await commands.evaluate(COMMANDS_START);
  const stamped = (seq) => {
    sentAt.set(seq, now());
    send(seq);
  };
  // A polling page asks up to a second apart while chat is quiet and every 200 ms only once its
  // answers bring news: the burst's first lines wait for that first ask. They are sent before the
  // timed lines and told apart.
  const start = leadIn ? await paced(rate, LEAD_IN_MS, nextSeq, stamped) : null;
  if (start) nextSeq += start.count;
  const first = nextSeq;
  const before = groups.map(groupTicks);
  const kindsBefore = groupTicksByKind(groups[0]);
  const started = performance.now();
  const startedAt = now();
  const { count } = await paced(rate, BURST_SECONDS * 1000, first, stamped);
  const seconds = (performance.now() - started) / 1000;
  const cpu = groups.map((g, i) => ((groupTicks(g) - before[i]) / TICKS_PER_SECOND / seconds) * 100);
  // Where the first tree's time went, by kind of process (a helper that started or ended during
  // the burst counts what it had at the end).
  const kinds = Object.entries(groupTicksByKind(groups[0])).map(([kind, ticks]) => [
    kind,
    ((ticks - (kindsBefore[kind] ?? 0)) / TICKS_PER_SECOND / seconds) * 100,
  ]);
  const commandTimes = commands ? (await commands.evaluate(COMMANDS_STOP)).sort((a, b) => a - b) : [];
  nextSeq += count;
  const deadline = Date.now() + DRAIN_MS;
  let drawn = [];
  for (;;) {
    drawn = await page.evaluate(drawnSince(start ? start.first : first));
    if (drawn.length >= count + (start?.count ?? 0) || Date.now() > deadline) break;
    await pause(200);
  }
  const startDrawn = start ? drawn.filter(([seq]) => seq < first) : [];
  drawn = drawn.filter(([seq]) => seq >= first);
  // The gaps between a polling page's asks over the burst, and how long the answers took.
  const [asks, long] = await page.evaluate(asksBetween(startedAt, startedAt + seconds * 1000));
  const gaps = asks
    .slice(1)
    .map(([at], i) => at - asks[i][0])
    .sort((a, b) => a - b);
  const answers = asks.map(([, took]) => took).sort((a, b) => a - b);
  const delays = drawn.filter(([seq]) => sentAt.has(seq)).map(([seq, at]) => at - sentAt.get(seq));
  const shown = delays.length;
  // A line not drawn at all counts as the slowest.
  while (delays.length < count) delays.push(Infinity);
  delays.sort((a, b) => a - b);
  return {
    sent: count,
    drawn: shown,
    p50: quantile(delays, 0.5),
    p99: quantile(delays, 0.99),
    cpu,
    kinds,
    start: start && {
      sent: start.count,
      drawn: startDrawn.length,
      // The burst's very first line, Infinity when it was never drawn.
      firstLine: (([, at] = []) => (at === undefined ? Infinity : at - sentAt.get(start.first)))(
        startDrawn.find(([seq]) => seq === start.first),
      ),
      maxDelay: startDrawn.reduce((m, [seq, at]) => Math.max(m, at - sentAt.get(seq)), 0),
    },
    polls: gaps.length
      ? {
          gapP50: quantile(gaps, 0.5),
          gapP99: quantile(gaps, 0.99),
          gapMax: gaps[gaps.length - 1],
          answerP99: quantile(answers, 0.99),
          answerMax: answers[answers.length - 1],
          longTasks: long.length,
          longMax: long.reduce((m, [, d]) => Math.max(m, d), 0),
        }
      : null,
    command: commandTimes.length ? { p50: quantile(commandTimes, 0.5), p99: quantile(commandTimes, 0.99) } : null,
  };
}

// ---- the floors' line sources ------------------------------------------------------------------

/** A loopback TCP server the bare list connects to; `send(line)` writes one JSON line to it. */
async function lineServer() {
  let socket;
  let connected;
  const ready = new Promise((r) => (connected = r));
  const server = net.createServer((s) => {
    s.setNoDelay(true);
    socket = s;
    connected();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    ready,
    send: (line) => socket.write(`${JSON.stringify(line)}\n`),
    close: () => (socket?.destroy(), server.close()),
  };
}

// The bare poller: as the overlay page while lines come, it asks again 200 ms after each answer,
// and adds a card for each line it has not shown, at most once a frame, keeping the newest 200.
const POLL_PAGE = `<!doctype html><meta charset=utf-8><style>
html,body{margin:0;height:100%;background:#0a0a0a;color:#fff;font:14px system-ui,sans-serif}
#s{height:100%;overflow-y:auto}#m{padding:8px;display:flex;flex-direction:column;gap:6px}
.c{max-width:300px;padding:6px 10px;border-left:3px solid #9146FF;border-radius:6px;background:rgba(255,255,255,.08)}
.n{font-weight:600;margin-right:6px}</style><div id=s><div id=m></div></div><script>
const s = document.getElementById('s'), m = document.getElementById('m'), shown = new Map();
let latest = null, frame = 0;
function draw() {
  frame = 0;
  for (const l of latest) {
    if (shown.has(l.id)) continue;
    const c = document.createElement('div'); c.className = 'c';
    const n = document.createElement('span'); n.className = 'n'; n.textContent = l.user; n.style.color = l.color || '#9146FF';
    const t = document.createElement('span'); t.textContent = l.text;
    c.append(n, t); m.append(c); shown.set(l.id, c);
  }
  while (shown.size > ${CARDS_CAP}) { const [id, c] = shown.entries().next().value; c.remove(); shown.delete(id); }
  s.scrollTop = s.scrollHeight;
}
async function poll() {
  try { latest = (await (await fetch('/state', { cache: 'no-store' })).json()).messages; if (!frame) frame = requestAnimationFrame(draw); } catch (_) {}
  setTimeout(poll, ${POLL_MS});
}
poll();
</script>`;

/** The bare poller's server: the page, and the newest SERVED lines at /state. */
async function pollServer() {
  const lines = [];
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/state')) {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
      res.end(JSON.stringify({ messages: lines.slice(-SERVED) }));
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(POLL_PAGE);
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    add(line) {
      lines.push(line);
      if (lines.length > 500) lines.splice(0, lines.length - 500);
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

// ---- set-up ---------------------------------------------------------------------------------

function makeCertificates(dir) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  const at = (name) => path.join(dir, name);
  const openssl = (args) => execFileSync('openssl', args, { stdio: 'ignore' });
  openssl([
    'req',
    '-x509',
    ...ec,
    '-keyout',
    at('ca.key'),
    '-out',
    at('ca.pem'),
    '-days',
    '2',
    '-subj',
    '/CN=Corvuline Bench CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign',
  ]);
  openssl(['req', ...ec, '-keyout', at('localhost.key'), '-out', at('localhost.csr'), '-subj', '/CN=localhost']);
  fs.writeFileSync(at('localhost.ext'), 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n');
  openssl([
    'x509',
    '-req',
    '-in',
    at('localhost.csr'),
    '-CA',
    at('ca.pem'),
    '-CAkey',
    at('ca.key'),
    '-CAcreateserial',
    '-out',
    at('localhost.pem'),
    '-days',
    '2',
    '-extfile',
    at('localhost.ext'),
  ]);
  return { authority: at('ca.pem'), certificate: at('localhost.pem'), key: at('localhost.key') };
}

const startRow = (label, r) =>
  `    ${`${label}'s first ${LEAD_IN_MS / 1000} s`.padEnd(34)} first line ${r.start.firstLine.toFixed(0)} ms   ` +
  `slowest drawn ${r.start.maxDelay.toFixed(0)} ms   drawn ${r.start.drawn}/${r.start.sent}`;

const pollRow = (label, r) =>
  r.polls
    ? `    ${`${label}'s polls`.padEnd(34)} gap p50 ${r.polls.gapP50.toFixed(0)} p99 ${r.polls.gapP99.toFixed(0)} max ${r.polls.gapMax.toFixed(0)} ms   ` +
      `answer p99 ${r.polls.answerP99.toFixed(1)} max ${r.polls.answerMax.toFixed(1)} ms   long tasks ${r.polls.longTasks} (max ${r.polls.longMax.toFixed(0)} ms)`
    : `    ${label}: no polls seen`;

const row = (label, r, cpuLabel = 'CPU') =>
  `    ${label.padEnd(34)} p50 ${r.p50.toFixed(1).padStart(7)} ms   p99 ${r.p99.toFixed(1).padStart(7)} ms   ` +
  `drawn ${r.drawn}/${r.sent}   ${cpuLabel} ${r.cpu.map((c) => `${c.toFixed(1)} %`).join(' + ')}` +
  `   (${r.kinds.map(([kind, c]) => `${kind} ${c.toFixed(1)}`).join(', ')})`;

const certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvuline-bench-certs-'));
const cleanups = [];
let app;
try {
  const certs = makeCertificates(certDir);
  const twitch = await startTwitchFake();
  cleanups.push(() => twitch.stop());
  const irc = await startIrcFake({ tls: certs });
  cleanups.push(() => irc.stop());
  await twitch.addAccount('broadcaster-token', { id: '1001', login: CHANNEL, display_name: 'Streamer' });
  await twitch.grant('broadcaster-token');
  await irc.token('broadcaster-token', CHANNEL);
  const dirs = makeHome();
  cleanups.push(() => fs.rmSync(dirs.HOME, { recursive: true, force: true }));
  app = await startApp({
    dirs,
    env: {
      PATH: `${path.join(repoRoot, 'tests', 'e2e', 'bin')}:${process.env.PATH}`,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
      CORVULINE_TEST_CA_FILE: certs.authority,
      // The streamer's log level (debug writes a record for every line); the page's own console
      // lines, which tell when its start-up restores are done, are debug.
      CORVULINE_LOG: 'info,page=debug',
    },
  });
  await app.waitForLog('🚀 App startup complete', 30000);
  const signedIn = await app.call('connect_twitch');
  if (!signedIn.ok) throw new Error(`connect_twitch: ${signedIn.error}`);
  await app.goTo('/chat');
  await app.waitForSelector('[data-screen="/chat"][data-opened="true"]', 20000);
  await irc.waitForReader(CHANNEL, 30000);

  const display = app.display;
  const program = app.proc.pid;
  const say = (seq) => {
    const { login, text, tags } = chatLine(seq);
    irc.say({ channel: CHANNEL, login, text, tags }).catch(() => {});
  };
  const asData = (seq) => {
    const { name, text, color } = chatLine(seq);
    return { id: `b${seq}`, user: name, text, color };
  };

  // A page command at rest, on the Chat screen, as the yardstick of the ones during the bursts.
  await app.evaluate(COMMANDS_START);
  await pause(5000);
  const rest = (await app.evaluate(COMMANDS_STOP)).sort((a, b) => a - b);
  const atRest = { p50: quantile(rest, 0.5), p99: quantile(rest, 0.99) };

  const results = { chat: [], list: [], overlay: [], popout: [], poll: [] };

  // The Chat screen, beside the bare list.
  await app.evaluate(OBSERVE);
  for (const rate of SURFACES.has('chat') ? RATES : []) {
    results.chat.push({ rate, ...(await burst({ rate, page: app.page, groups: [program], send: say, commands: app.page })) });
    const source = await lineServer();
    const debug = await freePort();
    const bare = await startBareWindow(display, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debug}` }, [
      '--lines',
      String(source.port),
      String(LIST_CAP),
    ]);
    try {
      await source.ready;
      const page = await attachDebugPort(debug);
      await observe(page);
      // The same command loop as on the Chat screen, so both sides do the same work.
      results.list.push({
        rate,
        ...(await burst({ rate, page, groups: [bare.pgid], send: (seq) => source.send(asData(seq)), commands: page })),
      });
      await page.close();
    } finally {
      bare.stop();
      source.close();
    }
  }

  // The overlay page in a viewer window, then the pop-out; each beside the bare poller.
  await app.goTo('/help');
  const overlayUrl = `http://localhost:${app.overlayPort}/chat`;
  const floorRun = async (rate) => {
    const server = await pollServer();
    const debug = await freePort();
    const bare = await startBareWindow(display, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debug}` }, [
      '--url',
      server.url,
      '--size',
      POLL_SIZE,
    ]);
    try {
      const page = await attachDebugPort(debug);
      await observe(page);
      results.poll.push({
        rate,
        ...(await burst({ rate, page, groups: [bare.pgid], send: (seq) => server.add(asData(seq)), leadIn: true })),
      });
      await page.close();
    } finally {
      bare.stop();
      await server.close();
    }
  };
  if (SURFACES.has('overlay')) {
    const debug = await freePort();
    const viewer = await startBareWindow(display, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debug}` }, [
      '--url',
      overlayUrl,
      '--size',
      POLL_SIZE,
    ]);
    try {
      const page = await attachDebugPort(debug);
      await observe(page);
      for (const rate of RATES) {
        results.overlay.push({
          rate,
          ...(await burst({ rate, page, groups: [program, viewer.pgid], send: say, commands: app.page, leadIn: true })),
        });
        await floorRun(rate);
      }
      await page.close();
    } finally {
      viewer.stop();
    }
  }
  if (SURFACES.has('popout')) {
    const opened = await app.call('open_chat_popout');
    if (!opened.ok) throw new Error(`open_chat_popout: ${opened.error}`);
  }
  const popout = SURFACES.has('popout') ? await app.attachForeign(overlayUrl) : null;
  if (popout) await observe(popout);
  for (const rate of popout ? RATES : []) {
    results.popout.push({
      rate,
      ...(await burst({ rate, page: popout, groups: [program], send: say, commands: app.page, leadIn: true })),
    });
    await floorRun(rate);
  }

  // ---- the figures ----
  const byRate = (list, rate) => list.find((r) => r.rate === rate);
  console.log(`chat burst: ${BURST_SECONDS} s at each rate, lines over TLS from the chat server fake, socket to line drawn`);
  console.log(
    `  page command (get_app_version every ${COMMAND_EVERY_MS} ms) at rest: p50 ${atRest.p50.toFixed(2)} ms   p99 ${atRest.p99.toFixed(2)} ms`,
  );
  console.log(`  CPU is percent of one core over the burst: the program's process tree (+ the viewer window's for the overlay)`);
  if (SURFACES.has('chat'))
    console.log(`  Chat screen, beside the bare list (cap ${LIST_CAP}, lines handed in one by one by its Qt process):`);
  for (const rate of SURFACES.has('chat') ? RATES : []) {
    const c = byRate(results.chat, rate);
    const b = byRate(results.list, rate);
    console.log(`   ${rate} lines/s`);
    console.log(row('Chat screen', c));
    console.log(row('bare list', b));
    const targets = [];
    if (rate === 100) targets.push(`p99 <= 150 ms: ${verdict(c.p99 <= 150)}`);
    if (rate === 200) targets.push(`p99 <= 300 ms: ${verdict(c.p99 <= 300)}`);
    if (rate === 20) {
      const ratio = c.cpu[0] / Math.max(b.cpu[0], 0.1);
      targets.push(`CPU ${ratio.toFixed(2)} x the bare list (target <= 1.3 x: ${verdict(ratio <= 1.3)})`);
    }
    targets.push(`every line drawn: ${verdict(c.drawn === c.sent)}`);
    console.log(
      `    page command during the burst      p50 ${c.command.p50.toFixed(2)} ms   p99 ${c.command.p99.toFixed(2)} ms   (target <= 50 ms: ${verdict(c.command.p99 <= 50)})`,
    );
    console.log(`    bare list's call during the burst  p50 ${b.command.p50.toFixed(2)} ms   p99 ${b.command.p99.toFixed(2)} ms`);
    console.log(`    ${targets.join('; ')}`);
    record('chat_burst', `Chat screen at ${rate} lines/s, p99`, { value: c.p99, unit: 'ms', floor: b.p99 });
    record('chat_burst', `Chat screen at ${rate} lines/s, CPU`, {
      value: c.cpu[0],
      unit: '%',
      floor: b.cpu[0],
      ...(rate === 20 ? { target: '<= 1.3 x floor', met: c.cpu[0] / Math.max(b.cpu[0], 0.1) <= 1.3 } : {}),
    });
  }
  for (const [key, label] of [
    ['overlay', 'overlay page in a viewer window'],
    ['popout', 'pop-out window'],
  ].filter(([key]) => SURFACES.has(key))) {
    console.log(
      `  ${label}, beside the bare poller (every ${POLL_MS} ms, ${CARDS_CAP} cards; target p99 <= ${POLL_MS + 150} ms):`,
    );
    const floors = results.poll.slice(key === 'popout' && SURFACES.has('overlay') ? RATES.length : 0);
    for (const rate of RATES) {
      const r = byRate(results[key], rate);
      const b = byRate(floors, rate);
      console.log(`   ${rate} lines/s`);
      console.log(row(label, r));
      console.log(row('bare poller', b));
      console.log(pollRow(label, r));
      console.log(pollRow('bare poller', b));
      console.log(startRow(label, r));
      console.log(startRow('bare poller', b));
      console.log(
        `    page command during the burst      p50 ${r.command.p50.toFixed(2)} ms   p99 ${r.command.p99.toFixed(2)} ms   (target <= 50 ms: ${verdict(r.command.p99 <= 50)})`,
      );
      console.log(
        `    p99 <= ${POLL_MS + 150} ms: ${verdict(r.p99 <= POLL_MS + 150)}; every line drawn: ${verdict(r.drawn === r.sent)}`,
      );
      record('chat_burst', `${label} at ${rate} lines/s, p99`, {
        value: r.p99,
        unit: 'ms',
        floor: b.p99,
        target: `<= ${POLL_MS + 150} ms`,
        met: r.p99 <= POLL_MS + 150,
      });
    }
  }
  await app.quit();
} catch (err) {
  console.error(`chat_burst could not run: ${err.stack ?? err.message}`);
  process.exitCode = 1;
} finally {
  await app?.kill();
  for (const cleanup of cleanups.reverse()) await cleanup();
  fs.rmSync(certDir, { recursive: true, force: true });
}
