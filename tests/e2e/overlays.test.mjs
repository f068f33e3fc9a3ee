// The overlay pages as the real program serves them: each page route answers its embedded page
// with the port written in and no placeholder left, the subtitle page starts in the asked preset,
// the chat pop-out's page runs in the web engine and reads its state from the server, and every
// page's script is one that engine can read.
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
  }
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
        try { new Function(script.textContent); } catch (error) { refused.push(route + ': ' + error.message); }
      }
    }
    return refused;
  })()`);
  assert.deepEqual(unreadable, []);
});
