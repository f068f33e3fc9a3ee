// The Chat Commands screen on the real program: a create with the trigger marked for the back end,
// a refused create that calls nothing, the Add dialog's form kept on Cancel and reset after a
// create, a switch that sends the record unchanged but for `enabled`, a declined delete, and a
// back-end error shown after the screen's prefix.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

let app;

before(async () => {
  app = await startApp({ env: { CORVULINE_LOG: 'info,bridge=trace' } });
});

after(async () => {
  await app?.kill();
});

const invoked = (name) => app.lines.filter((l) => l.endsWith(`bridge: invoke ${name}`)).length;

// Resolves once the page expression has the expected value (a MutationObserver, no polling).
async function waitForValue(expr, expected, what, timeoutMs = 15000) {
  try {
    await app.evaluate(`new Promise((resolve, reject) => {
      const now = () => ${expr};
      const same = () => JSON.stringify(now()) === ${JSON.stringify(JSON.stringify(expected))};
      if (same()) return resolve(true);
      const timer = setTimeout(() => { obs.disconnect(); reject(new Error(JSON.stringify(now()))); }, ${timeoutMs});
      const obs = new MutationObserver(() => {
        if (same()) { obs.disconnect(); clearTimeout(timer); resolve(true); }
      });
      obs.observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
    })`);
  } catch (err) {
    assert.fail(`${what}: saw ${err.message}, expected ${JSON.stringify(expected)}`);
  }
}

const banner = `document.querySelector('.commands-error span')?.textContent ?? null`;
const form = `(() => {
  const d = document.querySelector('[role=dialog][aria-label="Add New Command"]');
  if (!d) return null;
  return [d.querySelector('.commands-trigger input').value, d.querySelector('textarea').value,
          ...[...d.querySelectorAll('input[type=number]')].map((i) => i.value)];
})()`;
const rows = `[...document.querySelectorAll('.commands-row')].map((r) => [r.querySelector('.commands-badge').textContent, r.className])`;

async function listed() {
  const reply = await app.call('get_chat_commands');
  assert.ok(reply.ok, reply.error);
  return reply.value;
}

const openAdd = () => app.click('.commands-header .btn-primary');
const submit = () => app.click('.commands-dialog .dialog-buttons .btn-primary');
const cancel = () => app.click('.commands-dialog .dialog-buttons .btn:not(.btn-primary)');

test('the streamer creates, switches off and fails to delete a command', async () => {
  await app.goTo('/commands');
  await app.waitForSelector('.commands-empty', 20000);

  // A create without a response calls nothing and says why.
  await openAdd();
  await app.type('.commands-trigger input', 'hello');
  await submit();
  await waitForValue(banner, 'Trigger and response are required', 'refused create');
  assert.equal(invoked('add_chat_command'), 0);

  // Cancel keeps what was typed for the next opening.
  await app.type('.commands-dialog textarea', 'Hi {user}');
  await app.type('.commands-dialog input[type=number]', '0');
  await cancel();
  await waitForValue(form, null, 'dialog closed');
  await openAdd();
  await waitForValue(form, ['hello', 'Hi {user}', '50', '30'], 'form kept');

  // The create sends the trigger marked, lists the command and resets the form.
  await submit();
  await app.waitForLog('✅ [ChatCommands] Added new command: !hello -> Hi {user}', 15000);
  await waitForValue(rows, [['!hello', 'commands-row']], 'the new row');
  const [created] = await listed();
  assert.equal(created.trigger, '!hello');
  assert.equal(created.cooldown_seconds, 50);
  await openAdd();
  await waitForValue(form, ['', '', '5', '30'], 'form reset');
  await cancel();

  // Switching off sends every value as it was, with enabled false.
  await app.click(`[data-id="${created.id}"] [title="Disable"]`);
  await waitForValue(rows, [['!hello', 'commands-row commands-row-off']], 'row switched off');
  assert.deepEqual(await listed(), [{ ...created, enabled: false }]);

  // A declined delete sends nothing.
  await app.evaluate(`(window.confirm = (text) => { window.__asked = text; return false; }), true`);
  await app.click(`[data-id="${created.id}"] [title="Delete"]`);
  await waitForValue('window.__asked ?? null', 'Are you sure you want to delete this command?', 'asked');
  assert.equal((await listed()).length, 1);
  assert.equal(invoked('delete_chat_command'), 0);

  // A command gone behind the screen's back: the back end's text follows the screen's prefix.
  assert.ok((await app.call('delete_chat_command', { id: created.id })).ok);
  await app.evaluate(`(window.confirm = () => true), true`);
  await app.click(`[data-id="${created.id}"] [title="Delete"]`);
  await waitForValue(banner, `Failed to delete command: Command not found: ${created.id}`, 'back-end error');
});
