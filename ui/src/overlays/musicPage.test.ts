// The music player overlay page (overlays/music.html) in the test's window, with a stand-in for
// the video site's IFrame Player API and for the overlay server's "/music/state".
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import page from '../../../overlays/music.html?raw';
import { scriptText } from './page';

type Call = [string, ...unknown[]];
interface Events {
  onReady(): void;
  onStateChange(e: { data: number }): void;
  onError(e: { data: number }): void;
}

class StubPlayer {
  static last: StubPlayer;
  calls: Call[] = [];
  volume = 100;
  events: Events;
  constructor(_element: string, options: { events: Events }) {
    this.events = options.events;
    StubPlayer.last = this;
  }
  loadVideoById(id: string) {
    this.calls.push(['load', id]);
  }
  cueVideoById(id: string) {
    this.calls.push(['cue', id]);
  }
  playVideo() {
    this.calls.push(['play']);
  }
  pauseVideo() {
    this.calls.push(['pause']);
  }
  stopVideo() {
    this.calls.push(['stop']);
  }
  getVolume() {
    return this.volume;
  }
  setVolume(v: number) {
    this.volume = v;
    this.calls.push(['setVolume', v]);
  }
}

interface PageSong {
  id: string;
  title: string;
  artist: string;
  thumbnailUrl: string;
  sourceUrl: string;
  requestedBy: string;
}
let state: { currentSong: PageSong | null; isPlaying: boolean; volume: number; divedeMuted: boolean };
let fetched: [string, RequestInit | undefined][];

const song = (id: string, sourceUrl = `https://www.youtube.com/watch?v=${id}`): PageSong => ({
  id,
  title: `Title ${id}`,
  artist: `Artist ${id}`,
  thumbnailUrl: `https://i.ytimg.com/vi/${id}/maxresdefault.jpg`,
  sourceUrl,
  requestedBy: 'Ann',
});
const card = () => document.getElementById('card')!;
const text = (id: string) => document.getElementById(id)!.textContent;
const poll = () => vi.advanceTimersByTimeAsync(2000);
const player = () => StubPlayer.last;
// The player's calls since the last look.
const calls = () => player().calls.splice(0);

async function openPage(search = '') {
  const doc = new DOMParser().parseFromString(page, 'text/html');
  document.head.innerHTML = doc.head.innerHTML;
  document.body.innerHTML = doc.body.innerHTML;
  window.history.replaceState(null, '', `/music${search}`);
  for (const script of doc.querySelectorAll<HTMLScriptElement>('body script')) new Function(scriptText(script))();
  (window as unknown as { onYouTubeIframeAPIReady(): void }).onYouTubeIframeAPIReady();
  player().events.onReady();
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  state = { currentSong: null, isPlaying: false, volume: 40, divedeMuted: false };
  fetched = [];
  vi.stubGlobal('YT', { Player: StubPlayer });
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
    fetched.push([url, init]);
    return Promise.resolve(new Response(JSON.stringify(state)));
  });
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it('loads the video site API and polls only once the player is ready', async () => {
  await openPage();
  expect(document.querySelector('script[src="https://www.youtube.com/iframe_api"]')).toBeTruthy();
  expect(document.title).toBe('Music Player Overlay');
  // Asked past the browser's cache, as every overlay page's poll asks.
  expect(fetched).toEqual([['/music/state', { cache: 'no-store' }]]);
  expect(text('title')).toBe('-');
});

it('cues a paused new song with the card hidden, plays and shows it when playing, and pauses it again', async () => {
  await openPage();
  state.currentSong = song('abc');
  await poll();
  expect(calls()).toEqual([
    ['cue', 'abc'],
    ['setVolume', 40],
  ]);
  expect(card().classList.contains('visible')).toBe(false);
  expect(text('title')).toBe('Title abc');
  expect(text('requester')).toBe('Requested by Ann');

  state.isPlaying = true;
  await poll();
  expect(calls()).toEqual([['play']]);
  expect(card().classList.contains('visible')).toBe(true);
  state.isPlaying = false;
  await poll();
  expect(calls()).toEqual([['pause']]);
  expect(card().classList.contains('visible')).toBe(false);

  // A new song while playing is loaded (and so plays); none left stops the video.
  state = { ...state, isPlaying: true, currentSong: { ...song('def'), title: '', requestedBy: 'Divedeer' } };
  await poll();
  expect(calls()).toEqual([['load', 'def']]);
  expect(text('title')).toBe('Unknown');
  expect(text('requester')).toBe('');
  state.currentSong = null;
  await poll();
  expect(calls()).toEqual([['stop']]);
  expect(card().classList.contains('visible')).toBe(false);
});

it('holds the player at volume 0 while the stream is muted and sets a changed volume back', async () => {
  await openPage();
  state = { ...state, currentSong: song('abc'), isPlaying: true, divedeMuted: true };
  await poll();
  expect(player().volume).toBe(0);
  player().volume = 70; // changed inside the player
  await poll();
  expect(player().volume).toBe(0);
  state.divedeMuted = false;
  await poll();
  expect(player().volume).toBe(40);
});

it('asks the server to skip when the song ends, and only then', async () => {
  await openPage();
  player().events.onStateChange({ data: 2 });
  player().events.onStateChange({ data: 0 });
  expect(fetched.filter(([url]) => url === '/music/skip')).toEqual([['/music/skip', { method: 'POST' }]]);
});

it('shows the picture instead of the video in info mode', async () => {
  await openPage('?mode=info');
  expect(card().classList.contains('audio-only')).toBe(true);
  state.currentSong = song('abc');
  await poll();
  expect((document.getElementById('thumb') as HTMLImageElement).src).toBe('https://i.ytimg.com/vi/abc/maxresdefault.jpg');
});

it('takes the video id by its own rule, and loads nothing without one', async () => {
  await openPage();
  const cases: [string, string | null][] = [
    ['https://youtu.be/abc?t=5', 'abc'],
    ['https://youtu.be/abc#x', 'abc'],
    ['https://youtu.be/?si=x', null],
    ['https://youtu.be/', null],
    ['https://www.youtube.com/watch?v=abc&t=5', 'abc'],
    ['https://www.youtube.com/watch?feature=x&v=abc#t', 'abc'],
    ['https://www.youtube.com/watch?v=abc?list=x', 'abc?list=x'],
    ['https://www.youtube.com/watch?xv=abc', null],
    ['https://www.youtube.com/v/abc?x', 'abc'],
    ['https://www.youtube.com/embed/abc&x', 'abc'],
    ['https://www.youtube.com/shorts/abc', null],
    ['https://example.org/watch?v=abc', null],
    ['', null],
  ];
  for (const [n, [link, id]] of cases.entries()) {
    state.currentSong = song(`s${n}`, link);
    await poll();
    const cued = calls().filter(([name]) => name === 'cue');
    expect(cued, link).toEqual(id === null ? [] : [['cue', id]]);
    expect(text('title')).toBe(`Title s${n}`);
  }
});
