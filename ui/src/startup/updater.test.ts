import { describe, expect, it } from 'vitest';
import { checkForUpdateAtStartup, followDownload, updateOfferText, type DownloadEvent, type UpdateDeps } from './updater';

function harness(answers: Record<string, unknown>) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const lines: string[] = [];
  const listeners: Array<(e: { payload: DownloadEvent }) => void> = [];
  const deps: UpdateDeps = {
    invoke: async <T>(name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === 'plugin:updater|download_and_install') {
        for (const e of [
          { event: 'Started', data: { contentLength: 300 } },
          { event: 'Progress', data: { chunkLength: 100 } },
          { event: 'Progress', data: { chunkLength: 200 } },
          { event: 'Finished' },
        ] as DownloadEvent[])
          listeners.forEach((cb) => cb({ payload: e }));
      }
      if (!(name in answers)) throw `Command ${name} not found`;
      const a = answers[name];
      if (a instanceof Error) throw a.message;
      return a as T;
    },
    listen: async <T>(_name: string, cb: (e: { payload: T }) => void) => {
      const entry = cb as unknown as (e: { payload: DownloadEvent }) => void;
      listeners.push(entry);
      return () => listeners.splice(listeners.indexOf(entry), 1);
    },
    log: {
      log: (...a: unknown[]) => lines.push(a.join(' ')),
      warn: (...a: unknown[]) => lines.push(a.join(' ')),
      error: (...a: unknown[]) => lines.push(a.join(' ')),
    },
  };
  return { deps, calls, names: () => calls.map(([n]) => n), lines, listeners };
}

describe('update check', () => {
  it('writes the offer text', () => {
    expect(updateOfferText('1.2.0', '1.0.1')).toBe(
      'Corvuline 1.2.0 is available (you have 1.0.1).\n\nInstall now? The app will restart.',
    );
  });

  it('follows the download progress', () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Progress', data: { chunkLength: 5 } },
      { event: 'Finished' },
    ];
    const end = events.reduce(followDownload, { total: 7, downloaded: 99, finished: false });
    expect(end).toEqual({ total: null, downloaded: 15, finished: true });
  });

  it.each([
    ['a failed check', { 'plugin:updater|check': new Error('Command plugin:updater|check not found') }],
    ['no update', { 'plugin:updater|check': null }],
  ])('asks nothing after %s', async (_label, answers) => {
    const h = harness(answers);
    await checkForUpdateAtStartup(h.deps);
    expect(h.names()).toEqual(['plugin:updater|check']);
    if (answers['plugin:updater|check'] instanceof Error)
      expect(h.lines).toEqual(['[Updater] Check failed: Command plugin:updater|check not found']);
  });

  it('offers the update, then downloads, installs and restarts on "Install & Restart"', async () => {
    const h = harness({
      'plugin:updater|check': { version: '1.2.0', date: null, body: 'notes' },
      get_app_version: '1.0.1',
      'plugin:dialog|ask': true,
      'plugin:updater|download_and_install': null,
      'plugin:process|restart': null,
    });
    await checkForUpdateAtStartup(h.deps);
    expect(h.calls).toEqual([
      ['plugin:updater|check', undefined],
      ['get_app_version', undefined],
      [
        'plugin:dialog|ask',
        {
          title: 'Update Available',
          message: 'Corvuline 1.2.0 is available (you have 1.0.1).\n\nInstall now? The app will restart.',
          kind: 'info',
          okLabel: 'Install & Restart',
          cancelLabel: 'Later',
        },
      ],
      ['plugin:updater|download_and_install', undefined],
      ['plugin:process|restart', undefined],
    ]);
    expect(h.lines).toEqual(['[Updater] Downloaded 300 of 300']);
    expect(h.listeners).toEqual([]);
  });

  it('does nothing more on "Later", and does not restart when the install fails', async () => {
    const later = harness({ 'plugin:updater|check': { version: '2.0.0' }, get_app_version: '1.0.1', 'plugin:dialog|ask': false });
    await checkForUpdateAtStartup(later.deps);
    expect(later.names().slice(-1)[0]).toBe('plugin:dialog|ask');

    const broken = harness({
      'plugin:updater|check': { version: '2.0.0' },
      get_app_version: '1.0.1',
      'plugin:dialog|ask': true,
      'plugin:updater|download_and_install': new Error('signature check failed'),
    });
    await checkForUpdateAtStartup(broken.deps);
    expect(broken.names()).not.toContain('plugin:process|restart');
    expect(broken.lines.slice(-1)[0]).toBe('[Updater] Startup check failed: signature check failed');
  });
});
