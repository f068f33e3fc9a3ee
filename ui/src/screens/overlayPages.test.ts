import { describe, expect, it } from 'vitest';
import { overlayPageUrl } from './overlayPages';

describe('overlayPageUrl', () => {
  it.each([
    ['http://localhost:9876/overlay', '/timers', 'http://localhost:9876/timers'],
    ['http://localhost:9876/overlay', '/timeline', 'http://localhost:9876/timeline'],
    ['http://localhost:9876/overlay', '/tts', 'http://localhost:9876/tts'],
    ['http://localhost:9876/overlay', '/subtitles?style=pink', 'http://localhost:9876/subtitles?style=pink'],
    // A moved port, and an address with a trailing slash, a query or a fragment of its own.
    ['http://localhost:41234/overlay', '/timers', 'http://localhost:41234/timers'],
    ['http://localhost:41234/overlay/', '/tts', 'http://localhost:41234/tts'],
    ['http://localhost:41234/overlay?x=1#y', '/chess', 'http://localhost:41234/chess'],
    // The host stays as the server names it.
    ['http://localhost/overlay', '/timers', 'http://localhost/timers'],
    [' http://localhost:9876/overlay ', '/timers', 'http://localhost:9876/timers'],
  ])('%s with %s is %s', (server, path, expected) => {
    expect(overlayPageUrl(server, path)).toBe(expected);
  });

  it.each(['', 'not an address', '/overlay', 'localhost:9876/overlay'])('%j names no server', (server) => {
    expect(overlayPageUrl(server, '/timers')).toBe('');
  });
});
