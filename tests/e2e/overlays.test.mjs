// The overlay pages as the real program serves them: each page route answers its embedded page
// with the port written in and no placeholder left, the subtitle page starts in the asked preset,
// the chat pop-out's page runs in the web engine and reads its state from the server, every
// page's script (the shared helpers' too) is one that engine can read, and the shared helpers
// poll as the pages ask them to.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { freePort, startApp, until } from './harness.mjs';

let app;
let overlayPort;

before(async () => {
  overlayPort = await freePort();
  app = await startApp({ env: { CORVULINE_OVERLAY_PORT: String(overlayPort) } });
});

after(async () => {
  await app?.kill();
});

const get = (target) => fetch(`http://127.0.0.1:${overlayPort}${target}`);

test('every page route answers its page with the port written in', async () => {
  await until(
    () =>
      get('/dictation').then(
        (r) => r.status,
        () => 0,
      ),
    (s) => s === 200,
    'the overlay server',
  );
  // The pages that reach the server by absolute address carry its port.
  const pages = {
    '/overlay': 'Word Rush',
    '/tts': 'Text to Speech',
    '/chat': 'Chat',
    '/tasks': 'Task List',
    '/timers': 'Timers',
    '/timeline': 'Timeline',
    '/chess': 'Chat Chess',
    '/subtitles': 'Subtitles',
    '/dictation': 'Dictation',
    '/notifications/': 'Chat Notifications',
  };
  const absolute = new Set(['/overlay', '/tts', '/chat', '/tasks', '/timers', '/subtitles']);
  for (const [route, title] of Object.entries(pages)) {
    const reply = await get(route);
    assert.equal(reply.status, 200, route);
    assert.equal(reply.headers.get('content-type'), 'text/html; charset=utf-8', route);
    const body = await reply.text();
    assert.ok(body.includes(`<title>${title}</title>`), `${route} is the ${title} page`);
    assert.ok(!body.includes('{{'), `${route} has no placeholder left`);
    if (absolute.has(route)) assert.ok(body.includes(`http://localhost:${overlayPort}/`), `${route} has the port`);
    if (body.includes('overlayKit'))
      assert.ok(body.includes('<script src="/overlay-kit.js"></script>'), `${route} loads the helpers`);
  }
  const kit = await get('/overlay-kit.js');
  assert.equal(kit.status, 200);
  assert.equal(kit.headers.get('content-type'), 'text/javascript; charset=utf-8');
  assert.ok((await (await get('/timeline')).text()).includes(`const PORT = ${overlayPort};`));

  const pink = await (await get('/subtitles?style=pink')).text();
  assert.ok(pink.includes("let preset = 'pink';"));
  const unknown = await (await get('/subtitles?style=%27;alert(1)//')).text();
  assert.ok(unknown.includes("let preset = 'default';"));
});

test('the chat pop-out runs its page in the dark look and reads the chat state', async () => {
  assert.deepEqual(await app.call('open_chat_popout'), { ok: true, value: null });
  const popout = await app.attachForeign(`http://localhost:${overlayPort}/chat`);
  // The window may still be on its first, empty document, or loading its page, when it is found.
  await until(
    () => popout.evaluate(`location.pathname + location.search + ' ' + document.readyState`),
    (state) => state === '/chat?dark=1 complete',
    'the page loaded',
  );
  assert.equal(await popout.evaluate(`document.body.classList.contains('dark')`), true);
  // The sizes are set from the first answer of /chat/state.
  await until(
    () => popout.evaluate(`document.getElementById('messages').style.getPropertyValue('--card-font-size')`),
    (size) => size === '14px',
    'the chat page drew the state',
  );

  const unreadable = await popout.evaluate(`(async () => {
    const refused = [];
    for (const route of ${JSON.stringify(['/overlay', '/tts', '/chat', '/tasks', '/timers', '/timeline', '/chess', '/subtitles', '/notifications'])}) {
      const page = new DOMParser().parseFromString(await (await fetch(route)).text(), 'text/html');
      for (const script of page.querySelectorAll('script')) {
        const src = script.getAttribute('src');
        const text = src ? await (await fetch(src)).text() : script.textContent;
        try { new Function(text); } catch (error) { refused.push(route + ': ' + (src ?? '') + ' ' + error.message); }
      }
    }
    return refused;
  })()`);
  assert.deepEqual(unreadable, []);
});

test('the shared helpers hand over fallbacks, failures, changes only, and go on after a failure', async () => {
  const popout = await app.attachForeign(`http://localhost:${overlayPort}/chat`);
  await popout.evaluate(`(() => {
    const seen = (window.kitSeen = { fallback: [], failures: [], states: [], changes: [], chained: [] });
    const { poll } = overlayKit;
    poll('/nowhere', 50, (state) => seen.fallback.push(state), { fallback: '[]' });
    poll('/nowhere', 50, (state) => seen.states.push(state), { onFailure: (error) => seen.failures.push(error.message) });
    // With no timers file the timers route answers the same "[]" every time.
    poll('/timers/state', 50, (state) => seen.changes.push(state), { changesOnly: true });
    poll('/nowhere', () => 50, (state) => seen.states.push(state), { onFailure: () => seen.chained.push(Date.now()) });
    return true;
  })()`);
  const seen = await until(
    () => popout.evaluate('window.kitSeen'),
    (s) => s.fallback.length >= 3 && s.failures.length >= 3 && s.chained.length >= 3,
    'three rounds of each poll',
  );
  assert.deepEqual(new Set(seen.fallback.map((state) => JSON.stringify(state))), new Set(['[]']));
  assert.deepEqual(new Set(seen.failures), new Set(['HTTP 404']));
  assert.deepEqual(seen.states, []);
  assert.deepEqual(seen.changes, [[]]);
  // One ask at a time, each after the one before it ended and the wait.
  for (let n = 1; n < seen.chained.length; n += 1) assert.ok(seen.chained[n] - seen.chained[n - 1] >= 45, String(seen.chained));
});
