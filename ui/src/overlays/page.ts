// For tests: loads an overlay page of overlays/ into this jsdom document as the overlay server
// sends it (port and style written in) and runs its script, with `fetch` answered by the test and
// the timers, the clock and the display frames under the test's control.
import { vi } from 'vitest';

const pages = import.meta.glob('../../../overlays/*.html', { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;

// The scripts the pages load from the server that sent them (`<script src="/overlay-kit.js">`).
const served = import.meta.glob('../../../overlays/*.js', { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;

const PORT = 9876;

/** A script element's code: its own text, or the overlay script its `src` names. */
export function scriptText(script: HTMLScriptElement): string {
  const src = script.getAttribute('src');
  if (src === null) return script.textContent ?? '';
  const text = served[`../../../overlays/${src.replace(/^\//, '')}`];
  if (text === undefined) throw new Error(`no overlay script ${src}`);
  return text;
}

/** Answers a request of the page: a value goes out as its JSON text, a string as it is, an Error fails the fetch. */
export type Route = (url: URL) => unknown;

export interface LoadedPage {
  /** How many requests went to this path. */
  count: (path: string) => number;
  /** Lets `ms` of time pass, running the timers, frames and replies that fall within it. */
  advance: (ms: number) => Promise<void>;
}

function pageSource(file: string, style = 'default'): string {
  const text = pages[`../../../overlays/${file}`];
  if (text === undefined) throw new Error(`no overlay page ${file}`);
  return text.replaceAll('{{STYLE}}', style).replaceAll('{{PORT}}', String(PORT));
}

/**
 * Loads `file` as the page at `path` (with its query), the clock at `now` when given. `route`
 * answers every fetch; a missing answer (undefined) is a 404. Call `unloadPage()` after each test.
 */
export async function loadPage(
  file: string,
  route: Route,
  { path = '/', style = 'default', now }: { path?: string; style?: string; now?: number } = {},
): Promise<LoadedPage> {
  vi.useFakeTimers({
    toFake: [
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'Date',
      'requestAnimationFrame',
      'cancelAnimationFrame',
    ],
  });
  if (now !== undefined) vi.setSystemTime(now);
  const requests: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string) => {
      const url = new URL(input, `http://localhost:${PORT}${path}`);
      requests.push(url.pathname + url.search);
      const answer = route(url);
      if (answer instanceof Error) throw answer;
      if (answer === undefined) return new Response('Not Found', { status: 404 });
      return new Response(typeof answer === 'string' ? answer : JSON.stringify(answer), { status: 200 });
    }),
  );
  history.replaceState(null, '', path);
  const source = new DOMParser().parseFromString(pageSource(file, style), 'text/html');
  const scripts = [...source.querySelectorAll('script')].map(scriptText);
  source.querySelectorAll('script').forEach((s) => s.remove());
  document.head.replaceChildren(...[...source.head.childNodes].map((n) => document.importNode(n, true)));
  document.body.replaceChildren(...[...source.body.childNodes].map((n) => document.importNode(n, true)));
  document.body.className = source.body.className;
  for (const script of scripts) new Function(script)();
  await vi.advanceTimersByTimeAsync(0);
  return {
    count: (p) => requests.filter((r) => r.split('?')[0] === p).length,
    advance: (ms) => vi.advanceTimersByTimeAsync(ms).then(() => undefined),
  };
}

export function unloadPage() {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.head.replaceChildren();
  document.body.replaceChildren();
  document.body.className = '';
  document.body.removeAttribute('style');
}

/** A route that answers `state.reply` at `path` only; the test changes the reply as it goes. */
export function serve<T = unknown>(path: string, reply: NoInfer<T>) {
  const state = { reply };
  return { state, route: (url: URL) => (url.pathname === path ? state.reply : undefined) };
}

/** The texts of the elements matching `selector`. */
export const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent ?? '');
