// The program against the real OBS Studio: OBS killed turns the OBS dot off and the screens say
// the link is being made again; OBS started again brings it back without anyone pressing Connect.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { makeHomeWithObs, obsClient, startApp, startObsStudio, until } from './harness.mjs';

let studio;
let app;
let dirs;

before(async () => {
  studio = await startObsStudio();
  dirs = makeHomeWithObs(studio.port);
  app = await startApp({ dirs });
});

after(async () => {
  await app?.kill();
  await studio?.remove();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const text = (selector) => app.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? ''`);
const waitForText = (selector, pattern, timeoutMs = 30000) =>
  until(
    () => text(selector),
    (t) => (typeof pattern === 'string' ? t.includes(pattern) : pattern.test(t)),
    selector,
    timeoutMs,
  );

test('OBS killed turns the OBS dot off and the screens say so; OBS started again comes back by itself', async () => {
  // OBS renders in software and answers NotReady for a moment after it listens.
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 60000);
  await app.click('a[href="/obs"]');
  await waitForText('[data-testid="obs-connection"]', 'Connected');
  await waitForText('[data-testid="obs-scenes"]', /Corvuline A[\s\S]*Corvuline B|Corvuline B[\s\S]*Corvuline A/);

  await studio.kill();
  await app.waitForSelector('[data-status="OBS"][data-connected="false"]', 15000);
  assert.match(await waitForText('[data-status="OBS"]', 'reconnecting'), /OBS\s*reconnecting/);
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Reconnecting'), 'Reconnecting…');
  assert.match(await waitForText('[data-testid="obs-not-connected"]', 'Reconnecting to OBS…'), /comes back by itself/);
  assert.match(await waitForText('[data-testid="message-area"]', 'Lost the connection to OBS'), /Reconnecting…/);
  await app.screenshot('obs-studio-killed.png');

  await studio.start();
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 60000);
  assert.equal(await waitForText('[data-testid="obs-connection"]', 'Connected'), 'Connected');
  await until(
    () => text('[data-testid="message-area"]'),
    (t) => !t.includes('Lost the connection'),
    'the message area',
  );
  // The screen loads OBS again once the link is back: the scenes are OBS's own.
  assert.match(await waitForText('[data-testid="obs-scenes"]', 'Corvuline B'), /Corvuline A/);
  await app.screenshot('obs-studio-back.png');
});

test("the OBS screen's Live badge follows a switch another client made", async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 60000);
  if (!(await app.evaluate(`location.pathname`)).startsWith('/obs')) await app.click('a[href="/obs"]');
  await waitForText('[data-testid="obs-scenes"]', 'Corvuline B');
  const live = () =>
    app.evaluate(`document.querySelector('[data-testid="obs-scenes"] .obs-badge.live')?.parentElement?.textContent ?? ''`);
  const client = await obsClient(studio.port);
  try {
    const { sceneName } = (await client.request('GetCurrentProgramScene')).responseData;
    const target = sceneName === 'Corvuline B' ? 'Corvuline A' : 'Corvuline B';
    const answer = await client.request('SetCurrentProgramScene', { sceneName: target });
    assert.equal(answer.requestStatus.result, true, JSON.stringify(answer.requestStatus));
    assert.match(await until(live, (t) => t.includes(target), 'the Live badge on the other scene'), new RegExp(target));
  } finally {
    client.close();
  }
});
