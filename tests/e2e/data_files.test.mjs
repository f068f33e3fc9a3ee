// The data files end to end: one running copy per home, a damaged file told on the page, and
// bridge arguments too large or too deep refused with their own texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp } from './harness.mjs';

const SHOWN = '👁️ Main window shown after GPU init delay';

// A home for the test and the programs started in it, all ended and removed with the test.
function homeFor(t) {
  const dirs = makeHome();
  const apps = [];
  t.after(async () => {
    for (const app of apps) await app.kill();
    fs.rmSync(dirs.HOME, { recursive: true, force: true });
  });
  const start = async () => {
    const app = await startApp({ dirs });
    apps.push(app);
    return app;
  };
  return { dirs, start };
}

async function mainWindow(app) {
  const info = await app.call('plugin:window|info');
  assert.equal(info.ok, true, info.error);
  return info.value;
}

// Resolves once the page's window has the focus (at once when it has it already).
const FOCUSED = `new Promise((resolve, reject) => {
  if (document.hasFocus()) return resolve(true);
  window.addEventListener('focus', () => resolve(true), { once: true });
  setTimeout(() => reject(new Error('the window did not get the focus')), 15000);
})`;

test('a second start brings the running copy forward and exits; a crashed copy leaves no lock behind', async (t) => {
  const { dirs, start } = homeFor(t);
  const first = await start();
  await first.waitForLog(SHOWN, 30000);
  // Under Xvfb without a window manager nothing gives the main window the focus at start, so the
  // focus it has afterwards is the one the second start brought.
  const before = await mainWindow(first);

  const focused = first.evaluate(FOCUSED);
  const second = await first.startAnother();
  assert.equal(second.code, 0, second.lines.join('\n'));
  assert.ok(
    second.lines.some((l) => l.includes('Corvuline is already running: brought its window forward; this start exits')),
    second.lines.join('\n'),
  );
  assert.equal(await focused, true);
  assert.ok(first.lines.some((l) => l.includes('Another start of the program asked for the main window')));
  const after = await mainWindow(first);
  assert.deepEqual([after.visible, after.minimized, after.active], [true, false, true], `before: ${JSON.stringify(before)}`);

  // A crash leaves the lock and the socket behind; the next start takes them over.
  await first.closePages();
  first.signalGroup('SIGKILL');
  await first.exited;
  assert.ok(fs.existsSync(path.join(dirs.XDG_DATA_HOME, 'corvuline', 'corvuline.lock')));
  const next = await start();
  assert.deepEqual(await next.call('get_app_version'), { ok: true, value: '1.0.1' });
  assert.ok(!next.lines.some((l) => l.includes('already running')), next.lines.join('\n'));
});

test('a damaged file set aside at start-up is told once on the page, with where its copy is', async (t) => {
  const { dirs, start } = homeFor(t);
  const obsFile = path.join(dirs.HOME, '.corvuline', 'obs_config.json');
  const damaged = '{"host": "obs.lan"';
  fs.mkdirSync(path.dirname(obsFile), { recursive: true });
  fs.writeFileSync(obsFile, damaged);

  // The start-up restore connects OBS with what it could read, and that save replaces the file.
  const app = await start();
  const text = await app.waitForSelector('.set-aside-notice', 30000);
  const listed = await app.call('get_set_aside_files');
  assert.equal(listed.ok, true, listed.error);
  assert.equal(listed.value.length, 1);
  const [{ file, copy }] = listed.value;
  assert.equal(file, obsFile);
  assert.equal(fs.readFileSync(copy, 'utf8'), damaged);
  assert.match(text, /obs_config\.json was damaged, so defaults are in use for it/);
  assert.ok(text.includes(copy), text);
  await app.screenshot('set-aside-notice.png');

  await app.click('.set-aside-notice button');
  assert.equal(await app.evaluate(`document.querySelector('.set-aside-notice') === null`), true);
});

test('bridge arguments over 16 MiB, or nested deeper than 128 levels, are refused with their texts', async (t) => {
  const app = await homeFor(t).start();
  const refused = (argsExpr) => app.evaluate(`window.corvuline.invoke('save_timers', ${argsExpr}).then(() => 'saved', (e) => e)`);
  assert.equal(await refused(`{ timers: 'x'.repeat(16 * 1024 * 1024) }`), 'The arguments of save_timers are larger than 16 MiB');
  assert.equal(
    await refused(`{ timers: JSON.parse('['.repeat(5000) + ']'.repeat(5000)) }`),
    'invalid args for command `save_timers`: nesting deeper than 128 levels at line 1, column 138',
  );
  assert.equal(await refused(`{ timers: JSON.parse('['.repeat(127) + ']'.repeat(127)) }`), 'saved');
  assert.equal(app.running, true);
});
