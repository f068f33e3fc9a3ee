// The Event Hooks screen end to end against the obs-websocket fake: a hook made on the screen is
// saved, its test switches OBS's scene (and back after its duration), and a test whose action
// cannot run says why.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { makeHomeWithObs, startApp, startFakeObs } from './harness.mjs';

let fake;
let app;
let dirs;

before(async () => {
  fake = await startFakeObs();
  dirs = makeHomeWithObs(fake.port);
  app = await startApp({ dirs });
});

after(async () => {
  await app?.kill();
  await fake?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

// The n-th field (from 1) of the editor that has this label.
const field = (label) =>
  app.evaluate(`(() => {
    const labels = [...document.querySelectorAll('[role="dialog"] .events-field')];
    const i = labels.findIndex((l) => l.querySelector('.events-field-label')?.textContent === ${JSON.stringify(label)});
    if (i < 0) throw new Error('no field ' + ${JSON.stringify(label)});
    labels[i].querySelector('input, select').setAttribute('data-e2e', ${JSON.stringify(label)});
    return '[data-e2e=' + JSON.stringify(${JSON.stringify(label)}) + ']';
  })()`);

async function createHook(name, change) {
  await app.click('[data-testid="add-hook"]');
  await app.waitForSelector('[role="dialog"]');
  await app.type(await field('Hook Name'), name);
  await change();
  await app.click('[data-testid="save-hook"]');
  await app.waitForSelector(`[data-hook="${name}"]`);
}

/**
 * Presses the hook's "Test" and waits for the button to read "Test" again; returns every text
 * the button showed meanwhile and the banner then.
 */
async function pressTest(name) {
  const button = `[data-hook="${name}"] [data-testid="test-hook"]`;
  await app.evaluate(`(() => {
    const el = document.querySelector(${JSON.stringify(button)});
    const seen = (window.__e2eTestTexts = []);
    window.__e2eTestDone = new Promise((resolve) => {
      new MutationObserver((_, observer) => {
        if (seen[seen.length - 1] !== el.textContent) seen.push(el.textContent);
        if (el.textContent === 'Test') (observer.disconnect(), resolve());
      }).observe(el, { childList: true, characterData: true, subtree: true });
    });
    return true;
  })()`);
  await app.click(button);
  await app.evaluate(
    `Promise.race([window.__e2eTestDone, new Promise((_, no) => setTimeout(() => no(new Error('the test never ended')), 15000))])`,
  );
  return app.evaluate(`({
    texts: window.__e2eTestTexts,
    banner: document.querySelector('[data-testid="events-error"]')?.textContent ?? null,
  })`);
}

test('a switch_scene hook made on the screen switches OBS when tested, and back after its duration', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  await app.click('a[href="/events"]');
  await app.waitForSelector('[data-screen="/events"]');
  assert.match(await app.waitForSelector('[data-testid="hook-list"] .events-empty-title'), /No event hooks configured/);
  assert.equal(await app.evaluate(`document.querySelector('[data-testid="obs-warning"]')`), null);

  await createHook('Raid scene', async () => {
    await app.click('[data-event-type="raid"]');
    await app.setField(await field('Do this action'), 'switch_scene');
    // OBS is connected, so the scenes are a list, the live one marked.
    await app.waitForSelector('[role="dialog"] option[value="BRB"]');
    assert.deepEqual(
      await app.evaluate(
        `[...document.querySelectorAll('[role="dialog"] option')].map((o) => o.textContent).filter((t) => /BRB|Main/.test(t)).sort()`,
      ),
      ['BRB', 'Main (Active)'],
    );
    await app.setField(await field('Target Scene'), 'BRB');
    await app.setField(await field('Duration (seconds, leave empty for permanent)'), '1');
    await app.screenshot('event-hook-editor.png');
  });
  assert.match(await app.waitForSelector('[data-hook="Raid scene"]'), /Incoming Raid.*Switch Scene.*for 1s/);

  const requestsBefore = fake.requests.length;
  const { texts, banner } = await pressTest('Raid scene');
  assert.deepEqual(texts, ['Tested!', 'Test']);
  assert.equal(banner, null);
  const since = (r) => fake.requests.indexOf(r) >= requestsBefore;
  await fake.waitFor((r) => since(r) && r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'BRB', 'the switch to BRB');
  await fake.waitFor((r) => since(r) && r.type === 'SetCurrentProgramScene' && r.data.sceneName === 'Main', 'the return to Main');
  await app.screenshot('event-hooks.png');
});

test('a test whose action cannot run says why', async () => {
  // A new hook's action is a filter toggle, and no source is chosen.
  await createHook('No source', async () => {});
  const { texts, banner } = await pressTest('No source');
  assert.equal(texts[texts.length - 1], 'Test');
  assert.equal(banner, '⚠️ Test failed: No source name configured');
});
