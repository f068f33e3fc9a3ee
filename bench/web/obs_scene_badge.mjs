// The OBS screen's Live badge after a switch another client made, against the real OBS Studio:
// one client switches the scene, a second bare client subscribed to OBS's scene events notes when
// the CurrentProgramSceneChanged event reaches it, and the page notes when the badge moves to the
// new scene. Prints the time from the event (at the bare client) to the badge beside the time the
// event itself takes to reach a bare client. Prints its figures; nothing here fails.
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { makeHomeWithObs, obsClient, startApp, startObsStudio, until } from '../../tests/e2e/harness.mjs';
import { record } from './table.mjs';

const SWITCHES = 40;
const SCENES_CATEGORY = 1 << 2;

const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const ms = (x) => `${x.toFixed(1)} ms`;
const now = () => performance.timeOrigin + performance.now();

let obs;
let app;
let dirs;
let switcher;
let listener;
try {
  obs = await startObsStudio();
  dirs = makeHomeWithObs(obs.port);
  app = await startApp({ dirs });
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 60000);
  await app.click('a[href="/obs"]');
  await until(
    () => app.evaluate(`document.querySelectorAll('[data-testid="obs-scenes"] [data-scene]').length`),
    (n) => n >= 2,
    'the OBS screen to list two scenes',
    30000,
  );
  // The page's clock and ours are the same wall clock; the observer notes when the badge moves.
  await app.evaluate(`(() => {
    window.__badgeMoves = [];
    const grid = document.querySelector('[data-testid="obs-scenes"]');
    new MutationObserver(() => {
      const live = grid.querySelector('.obs-badge.live')?.parentElement?.dataset.scene;
      const last = window.__badgeMoves[window.__badgeMoves.length - 1];
      if (live && live !== last?.scene) window.__badgeMoves.push({ scene: live, at: performance.timeOrigin + performance.now() });
    }).observe(grid, { subtree: true, childList: true, characterData: true });
  })()`);

  const heard = [];
  listener = await obsClient(obs.port, {
    subscriptions: SCENES_CATEGORY,
    onEvent: (d) => d.eventType === 'CurrentProgramSceneChanged' && heard.push({ scene: d.eventData.sceneName, at: now() }),
  });
  switcher = await obsClient(obs.port);
  const toEvent = [];
  const toBadge = [];
  for (let i = 0; i < SWITCHES; i++) {
    const scene = i % 2 === 0 ? 'Corvuline B' : 'Corvuline A';
    const sent = now();
    await switcher.request('SetCurrentProgramScene', { sceneName: scene });
    const event = await until(() => heard.find((h) => h.scene === scene && h.at >= sent), Boolean, 'the scene event');
    const move = await until(
      () =>
        app.evaluate(`window.__badgeMoves.filter((m) => m.scene === ${JSON.stringify(scene)} && m.at >= ${sent}).at(-1) ?? null`),
      Boolean,
      'the Live badge',
    );
    toEvent.push(event.at - sent);
    toBadge.push(move.at - event.at);
    heard.length = 0;
  }
  console.log(`OBS Live badge after another client's switch, ${SWITCHES} switches`);
  console.log(`  OBS's event to the badge     p50 ${ms(quantile(toBadge, 0.5))}  p99 ${ms(quantile(toBadge, 0.99))}`);
  console.log(
    `  floor: request to the event at a bare client  p50 ${ms(quantile(toEvent, 0.5))}  p99 ${ms(quantile(toEvent, 0.99))}`,
  );
  record('obs_scene_badge', "OBS's event to the badge, p50", {
    value: quantile(toBadge, 0.5),
    unit: 'ms',
    floor: quantile(toEvent, 0.5),
  });
} finally {
  switcher?.close();
  listener?.close();
  await app?.kill();
  await obs?.remove();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
}
