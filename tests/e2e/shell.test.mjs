// The shell end to end: the main window, the command round trip, events both ways, a second
// window's own replies, and a clean exit.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

const SHOWN = '👁️ Main window shown after GPU init delay';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  await app?.kill();
});

test('the main window shows the page, titled, sized and centred', async () => {
  await app.waitForLog(SHOWN, 30000);
  const info = await app.call('plugin:window|info');
  assert.equal(info.ok, true, info.error);
  const w = info.value;
  assert.equal(w.title, 'Corvuline');
  assert.equal(w.visible, true);
  assert.deepEqual([w.width, w.height, w.minWidth, w.minHeight], [1280, 800, 1024, 600]);
  // Roughly: a window manager, or none under Xvfb, may shift it by its frame.
  const slack = 64;
  assert.ok(Math.abs(w.x - (w.screenWidth - w.width) / 2) <= slack, `x ${w.x} on a ${w.screenWidth} wide screen`);
  assert.ok(Math.abs(w.y - (w.screenHeight - w.height) / 2) <= slack, `y ${w.y} on a ${w.screenHeight} high screen`);

  assert.equal(await app.waitForSelector('.sidebar .brand-name'), 'Corvuline');
  await app.screenshot('main-window.png');
});

test('commands round-trip through the page', async () => {
  const cases = [
    ['get_app_version', {}, { ok: true, value: '1.0.1' }],
    ['get_app_version', { unrelated: [1, 2] }, { ok: true, value: '1.0.1' }],
    ['greet', { name: 'abc' }, { ok: true, value: 'Hello, abc! Welcome to Tollmoor!' }],
    ['nope', {}, { ok: false, error: 'Command nope not found' }],
    ['Get_app_version', {}, { ok: false, error: 'Command Get_app_version not found' }],
    ['greet', {}, { ok: false, error: 'invalid args `name` for command `greet`: command greet missing required key name' }],
  ];
  for (const [name, args, expected] of cases) {
    assert.deepEqual(await app.call(name, args), expected, `${name} ${JSON.stringify(args)}`);
  }
});

test('an event emitted by the page reaches its own listener', async () => {
  const pings = await app.collectEvents('e2e-ping');
  await app.emit('e2e-ping', { n: 1 });
  assert.deepEqual(await pings.waitFor(1), [{ n: 1 }]);
});

test('an event emitted by the back end reaches the page', async () => {
  // The back end answers every "e2e-echo-request" by emitting "e2e-echo" with the same payload.
  const echoes = await app.collectEvents('e2e-echo');
  const payload = { token: `t-${process.pid}`, nested: { list: [1, 'two', null] } };
  await app.emit('e2e-echo-request', payload);
  assert.deepEqual(await echoes.waitFor(1), [payload]);
});

test('a second window gets only the replies to its own calls', async () => {
  const first = app.page;
  const known = (await app.targets()).map((t) => t.id);
  const opened = await first.evaluate(`!!window.open('app://corvuline/index.html')`, { userGesture: true });
  assert.equal(opened, true, 'window.open returned no window');
  const second = await app.attachNew(known);
  assert.equal(await second.waitForSelector('.sidebar .brand-name'), 'Corvuline');

  const [infoA, infoB] = await Promise.all([first.call('plugin:window|info'), second.call('plugin:window|info')]);
  assert.equal(infoA.ok && infoB.ok, true, `${infoA.error ?? ''} ${infoB.error ?? ''}`);
  assert.notEqual(infoA.value.label, infoB.value.label);

  // Each page numbers its calls from 1, so with this many in flight the ids overlap: a reply
  // delivered to both windows would settle the other window's call of the same id.
  const burst = (tag) => `(async () => {
    const calls = Array.from({ length: 200 }, (_, i) =>
      window.corvuline.invoke('greet', { name: '${tag}' + i }).then((v) => [i, v], (e) => [i, 'error: ' + e]));
    return (await Promise.all(calls))
      .filter(([i, v]) => v !== 'Hello, ${tag}' + i + '! Welcome to Tollmoor!')
      .map(([i, v]) => i + ' -> ' + v);
  })()`;
  const [wrongA, wrongB] = await Promise.all([first.evaluate(burst('A')), second.evaluate(burst('B'))]);
  assert.deepEqual(wrongA, [], 'window A got foreign replies');
  assert.deepEqual(wrongB, [], 'window B got foreign replies');
});

test('quit exits cleanly, with the clean-up logged in order', async () => {
  const { code, signal, lines } = await app.quit();
  const expected = [
    '🛑 App exit requested — starting resource cleanup...',
    '🛑 App exiting — cleaning up GPU and network resources...',
    '✅ Resource cleanup complete, app exiting cleanly',
  ];
  const at = expected.map((text) => lines.findIndex((l) => l.includes(text)));
  assert.ok(
    at.every((i) => i >= 0) && at[0] < at[1] && at[1] < at[2],
    `clean-up lines at ${at.join(', ')}:\n${lines.slice(-30).join('\n')}`,
  );
  assert.equal(signal, null);
  assert.equal(code, 0);
});
