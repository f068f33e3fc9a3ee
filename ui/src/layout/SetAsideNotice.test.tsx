import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const backend = vi.hoisted(() => {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  return {
    invoke: vi.fn(async (_name: string): Promise<unknown> => []),
    listeners,
    send(name: string, payload: unknown) {
      for (const cb of listeners.get(name) ?? []) cb({ event: name, payload });
    },
  };
});

vi.mock('../bridge', () => ({
  invoke: (name: string) => backend.invoke(name),
  listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
    if (!backend.listeners.has(name)) backend.listeners.set(name, new Set());
    backend.listeners.get(name)!.add(cb);
    return () => backend.listeners.get(name)!.delete(cb);
  },
}));

const { default: SetAsideNotice } = await import('./SetAsideNotice');
const { SET_ASIDE_EVENT } = await import('../api/app');

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const items = () => screen.queryAllByRole('listitem').map((li) => li.textContent);

const settings = { file: '/h/.local/share/corvuline/settings.json', copy: '/h/.local/share/corvuline/settings.json.bad-1' };
const obs = { file: '/h/.corvuline/obs_config.json', copy: '/h/.corvuline/obs_config.json.bad-2' };

afterEach(() => {
  cleanup();
  backend.listeners.clear();
  backend.invoke.mockReset();
});

describe('the set-aside notice', () => {
  it('tells each file once, from the list and as files come, until it is dismissed', async () => {
    backend.invoke.mockResolvedValue([settings]);
    render(<SetAsideNotice />);
    await settle();
    expect(backend.invoke).toHaveBeenCalledWith('get_set_aside_files');
    expect(items()).toEqual([
      'settings.json was damaged, so defaults are in use for it. The damaged file is kept as /h/.local/share/corvuline/settings.json.bad-1.',
    ]);

    act(() => backend.send(SET_ASIDE_EVENT, obs));
    act(() => backend.send(SET_ASIDE_EVENT, settings));
    expect(items()).toHaveLength(2);
    expect(items()[1]).toContain('obs_config.json was damaged');
    expect(items()[1]).toContain('/h/.corvuline/obs_config.json.bad-2');

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();

    // The layout mounting again does not bring them back.
    cleanup();
    backend.invoke.mockResolvedValue([settings, obs]);
    render(<SetAsideNotice />);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows nothing when nothing was set aside or the back end cannot say', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const answer of [async () => [], async () => Promise.reject('Command get_set_aside_files not found')]) {
      backend.invoke.mockImplementation(answer);
      render(<SetAsideNotice />);
      await settle();
      expect(screen.queryByRole('alert')).toBeNull();
      cleanup();
    }
  });
});
