// Spotify on the real program against the loopback Spotify fake. Not yet connected, the Music
// Queue's Spotify tab sends the streamer to Settings with a full page load; there the setup
// dialog's client id opens the authorize page in the browser (a stand-in on PATH notes the
// address), the address the fake's authorize page redirects to is pasted back, and the row says
// who signed in. Then the tab shows the fake's track and ten of its 25 queued, and Pause reaches
// the Web API. The web view resolves only loopback names, so no album art is fetched.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, startSpotifyFake, until } from './harness.mjs';

const REDIRECT_URI = 'http://127.0.0.1:19847/callback';
let app;
let dirs;
let spotify;
let openedFile;

before(async () => {
  spotify = await startSpotifyFake();
  await spotify.user({ name: 'Ann Streams', images: [] });
  await spotify.playing({
    name: 'Harbour Lights',
    artists: ['The Lanterns', 'Mira'],
    durationMs: 187000,
    progressMs: 64000,
    isPlaying: true,
  });
  await spotify.queue(25);

  dirs = makeHome();
  const bin = path.join(dirs.HOME, 'bin');
  fs.mkdirSync(bin);
  openedFile = path.join(bin, 'opened');
  // The desktop's browser: notes what it was asked to open.
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`, { mode: 0o755 });
  app = await startApp({
    dirs,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost'],
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      CORVULINE_SPOTIFY_ACCOUNTS_URL: spotify.url,
      CORVULINE_SPOTIFY_API_URL: spotify.apiUrl,
    },
  });
});

after(async () => {
  await app?.kill();
  await spotify?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

// A page expression's value once it is `expected`; a navigation in between reads as not yet.
const pageValue = (expr, expected, what, timeoutMs = 20000) =>
  until(
    () => app.evaluate(expr).catch(() => undefined),
    (v) => v === expected,
    what,
    timeoutMs,
  );

const text = (sel) => `document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`;
const opened = () => (fs.existsSync(openedFile) ? fs.readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []);

async function openSpotifyTab() {
  await app.goTo('/music');
  await app.waitForSelector('.music-tabs');
  await app.click('.music-tabs .music-tab:nth-child(2)');
}

test('the streamer connects Spotify in Settings and controls its playback from the Music Queue', async () => {
  await openSpotifyTab();
  await app.waitForSelector('.spotify-connect');
  assert.equal(
    await app.evaluate(text('.spotify-side')),
    'Spotify Integration' +
      "Shows what's currently playing on your Spotify account. Control playback directly from here." +
      'Tip: Use the OBS browser source URL to show Now Playing on stream.Status: Not connected',
  );

  // "Go to Settings" loads the page anew: what this document held is gone.
  await app.evaluate('window.__beforeSettings = true');
  await app.click('.spotify-connect .btn');
  await pageValue(
    `window.__beforeSettings === undefined && location.pathname`,
    '/settings',
    'the Settings screen in a new document',
  );
  await app.page.waitForBridge();
  const row = '[data-row="Spotify"]';
  await pageValue(text(`${row} .row-description`), 'Click Connect to link your Spotify', 'the Spotify row');

  await app.click(`${row} .configure-button`);
  await app.waitForSelector('.spotify-dialog');
  assert.match(await app.evaluate(text('.spotify-dialog')), /Add http:\/\/127\.0\.0\.1:19847\/callback to Redirect URIs/);
  await app.setField('.spotify-dialog input[name="client_id"]', '  e2e-client-id ');
  await app.click('.spotify-authorize');
  await until(opened, (lines) => lines.length === 1, 'the authorize page opened in the browser');
  const authorize = new URL(opened()[0]);
  assert.equal(authorize.origin + authorize.pathname, `${spotify.url}/authorize`);
  assert.equal(authorize.searchParams.get('client_id'), 'e2e-client-id');
  assert.equal(authorize.searchParams.get('redirect_uri'), REDIRECT_URI);

  // The streamer approves; the browser lands on the redirect URI, where nothing answers, and the
  // streamer copies its address.
  const approved = await fetch(authorize, { redirect: 'manual' });
  assert.equal(approved.status, 302);
  const callback = approved.headers.get('location');
  assert.ok(callback.startsWith(`${REDIRECT_URI}?code=`), callback);
  await app.waitForSelector('.spotify-dialog input[name="callback_url"]');
  await app.setField('.spotify-dialog input[name="callback_url"]', callback);
  await app.screenshot('spotify-dialog.png');
  await app.click('.spotify-complete');
  await pageValue(text(`${row} .row-description`), 'Connected as Ann Streams', 'the signed-in row');
  assert.equal(await app.evaluate(`!!document.querySelector('.spotify-dialog')`), false);
  const exchange = (await spotify.requests()).find((r) => r.path === '/api/token');
  assert.deepEqual(Object.keys(exchange.form), ['grant_type', 'code', 'redirect_uri', 'client_id', 'code_verifier']);
  assert.equal(exchange.form.client_id, 'e2e-client-id');

  await openSpotifyTab();
  await pageValue(text('.spotify-now .music-title'), 'Harbour Lights', 'the track now playing');
  assert.equal(await app.evaluate(text('.spotify-now .music-artist')), 'The Lanterns, Mira');
  assert.equal(await app.evaluate(text('.spotify-times')), '1:043:07');
  assert.equal(await app.evaluate(text('.spotify-queue h2')), 'Up Next (25)');
  assert.equal(await app.evaluate(`document.querySelectorAll('.spotify-queue .music-row').length`), 10);
  assert.equal(await app.evaluate(text('.spotify-queue .music-row .music-title')), 'Queued Track 1');
  await app.screenshot('spotify-tab.png');

  await app.click('.spotify-controls [aria-label="Pause"]');
  await until(
    async () => (await spotify.requests()).filter((r) => r.method === 'PUT' && r.path === '/v1/me/player/pause'),
    (pauses) => pauses.length === 1 && pauses[0].bearer,
    'PUT /v1/me/player/pause with the bearer token',
  );
  await app.waitForSelector('.spotify-controls [aria-label="Play"]');
});
