// The Music Queue screen on the real program, with song look-ups answered by the yt-dlp stand-in
// (set to fail) and the YouTube fake's oEmbed, and the web view resolving only loopback names, so
// no thumbnail is fetched from the video site: a blank link sends nothing, a refused one shows the
// back end's reason under the field, and a row dropped on itself sends nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, repoRoot, startApp, startYouTubeFake, until } from './harness.mjs';

let app;
let dirs;
let youtube;
let stateFile;
let argsFile;

const song = (id) => ({
  id,
  title: `Song ${id}`,
  artist: 'Someone',
  durationSeconds: 200,
  thumbnailUrl: `https://i.ytimg.com/vi/${id}/maxresdefault.jpg`,
  sourceUrl: `https://www.youtube.com/watch?v=${id}`,
  sourceType: 'youtube',
  requestedBy: 'Ann',
  requestedAt: '2026-12-15T12:00:00+00:00',
});

before(async () => {
  dirs = makeHome();
  stateFile = path.join(dirs.XDG_DATA_HOME, 'corvuline', 'music_state.json');
  fs.mkdirSync(path.dirname(stateFile), { recursive: true });
  const state = {
    queue: [song('a1'), song('b2')],
    currentSong: null,
    isPlaying: false,
    volume: 50,
    divedeMuted: false,
    positionSeconds: 0,
    history: [],
  };
  fs.writeFileSync(stateFile, JSON.stringify(state, null, 2));

  const bin = path.join(dirs.HOME, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(path.join(repoRoot, 'tests', 'fakes', 'yt_dlp', 'yt-dlp'), path.join(bin, 'yt-dlp'));
  argsFile = path.join(bin, 'args');
  youtube = await startYouTubeFake();
  app = await startApp({
    dirs,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost'],
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      FAKE_YTDLP_MODE: 'fail',
      FAKE_YTDLP_ARGS: argsFile,
      CORVULINE_YOUTUBE_OEMBED_URL: youtube.url.replace('/youtube/v3', '/oembed'),
    },
  });
});

after(async () => {
  await app?.kill();
  await youtube?.stop();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

// A round trip through the page's bridge: whatever the page sent before it has been handled.
const roundTrip = () => app.call('get_music_state');
const lookups = () => app.lines.filter((l) => l.includes('[Music] yt-dlp failed')).length;

async function drag(from, onto) {
  const fire = (type, index) => `document.querySelectorAll('.music-queue .music-row')[${index}]
      .dispatchEvent(new DragEvent('${type}', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }))`;
  await app.evaluate(`${fire('dragstart', from)}, new Promise((r) => requestAnimationFrame(() => r(true)))`);
  await app.evaluate(`${fire('dragover', onto)}, ${fire('drop', onto)}, ${fire('dragend', from)}, true`);
}

test('the streamer adds links and reorders the queue on the Music Queue screen', async () => {
  await app.goTo('/music');
  // The card shows the page's empty store first, then the back end's saved queue.
  await app.waitForSelector('.music-queue h2');
  await until(
    () => app.evaluate(`document.querySelector('.music-queue h2').textContent`),
    (t) => t === 'Queue (2)',
    'the saved queue on the screen',
  );
  await app.waitForSelector('.music-url code');

  // A blank link: the button stays disabled and Enter sends nothing.
  await app.type('.music-add input', '   ');
  assert.equal(await app.evaluate(`document.querySelector('.music-add .btn').disabled`), true);
  await app.page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await app.page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await roundTrip();
  assert.equal(fs.existsSync(argsFile), false, 'nothing was looked up');
  assert.equal(lookups(), 0);

  // A link the site does not know: the reason under the field, the text kept.
  const link = 'https://youtu.be/unknown1';
  await app.setField('.music-add input', link);
  await app.click('.music-add .btn');
  const reason = await app.waitForSelector('.music-error', 30000);
  assert.equal(
    reason,
    'Could not fetch video info: Video not found or is private/unavailable. ' +
      'Make sure the URL is valid and the video is public.',
  );
  assert.equal(await app.evaluate(`document.querySelector('.music-add input').value`), link);
  // The program's output reaches the harness a few milliseconds after the page has its answer.
  await until(lookups, (n) => n === 1, 'the failed look-up in the output');
  assert.deepEqual(fs.readFileSync(argsFile, 'utf8').trim().split('\n').slice(-2), ['--', link]);

  // A row dropped on itself sends nothing: the file is not written again. One dropped on the
  // other moves there.
  const written = fs.statSync(stateFile).ino;
  await drag(0, 0);
  await roundTrip();
  assert.equal(fs.statSync(stateFile).ino, written, 'no save after a drop on itself');
  await drag(0, 1);
  await until(roundTrip, (r) => r.value?.queue?.[0]?.id === 'b2', 'the dropped row moved');
  assert.notEqual(fs.statSync(stateFile).ino, written);
  const titles = `[...document.querySelectorAll('.music-queue .music-title')].map((e) => e.textContent).join(',')`;
  await until(
    () => app.evaluate(titles),
    (t) => t === 'Song b2,Song a1',
    'the screen shows the new order',
  );
});
