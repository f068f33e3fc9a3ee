import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPage, unloadPage } from './page';

class Utterance {
  rate = 1;
  pitch = 1;
  volume = 1;
  onend: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public text: string) {}
}

let spoken: Utterance[];
const synthesis = { cancel: vi.fn(), speak: vi.fn((u: Utterance) => spoken.push(u)) };
const said = () => spoken.map((u) => u.text).filter((t) => t !== ' ');

function ttsServer() {
  const server = { queue: [] as unknown[], settings: { voice_rate: 0.6, voice_pitch: 0, volume: 0.8 } };
  const route = (url: URL) =>
    url.pathname === '/tts/state' ? { queue: server.queue, settings: server.settings, stats: {} } : undefined;
  return { server, route };
}
const item = (id: string, text: string) => ({ id, user_name: `viewer_${id}`, text });
const button = () => document.getElementById('enable') as HTMLButtonElement;
const cardShown = () => document.getElementById('card')!.classList.contains('visible');

beforeEach(() => {
  spoken = [];
  vi.stubGlobal('speechSynthesis', synthesis);
  vi.stubGlobal('SpeechSynthesisUtterance', Utterance);
});
afterEach(unloadPage);

describe('text-to-speech page', () => {
  it('before the enabling click handles items without sound and shows the button again', async () => {
    const { server, route } = ttsServer();
    server.queue = [item('a', 'first')];
    const page = await loadPage('tts.html', route, { path: '/tts' });
    expect(document.getElementById('name')!.textContent).toBe('@viewer_a');
    expect(cardShown()).toBe(true);
    expect(button().hidden).toBe(false);
    await page.advance(1500);
    expect(cardShown()).toBe(false);

    button().click();
    expect(button().hidden).toBe(true);
    await page.advance(4000);
    // The item stays handled: it is not read out after the click.
    expect(said()).toEqual([]);
  });

  it('speaks queued items one after another with the settings', async () => {
    const { server, route } = ttsServer();
    const page = await loadPage('tts.html', route, { path: '/tts' });
    button().click();
    server.queue = [item('a', 'first'), item('b', 'second')];
    await page.advance(2000);
    expect(said()).toEqual(['first']);
    expect(spoken[spoken.length - 1]).toMatchObject({ rate: 1.2, pitch: 1, volume: 0.8 });
    await page.advance(4000);
    expect(said()).toEqual(['first']);
    spoken[spoken.length - 1]!.onend!();
    await page.advance(2000);
    expect(said()).toEqual(['first', 'second']);
    expect(document.getElementById('text')!.textContent).toBe('second');
    spoken[spoken.length - 1]!.onerror!();
    server.queue = [];
    await page.advance(2000);
    expect(cardShown()).toBe(false);
  });
});
