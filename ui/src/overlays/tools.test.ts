import { afterEach, describe, expect, it } from 'vitest';
import { loadPage, serve, texts, unloadPage } from './page';

afterEach(unloadPage);

describe('task page', () => {
  const settings = (change: Record<string, unknown>) => ({
    show_completed_tasks: true,
    overlay_theme: 'dark',
    overlay_opacity: 0.85,
    ...change,
  });
  const project = {
    id: 'p',
    name: '<b>Launch</b>',
    color: '#ff0000',
    progress: 50,
    completed_count: 1,
    total_count: 2,
    tasks: [
      { id: 't1', title: 'Write', completed: true },
      { id: 't2', title: 'Ship', completed: false },
    ],
  };

  it.each([
    ['paper', 'theme-beige'],
    ['beige', 'theme-beige'],
    ['starry_night', 'theme-starry'],
    ['starry', 'theme-starry'],
    ['ocean', 'theme-ocean'],
    ['forest', 'theme-forest'],
    ['dark', 'theme-dark'],
    ['neon', 'theme-dark'],
  ])('theme "%s" draws %s', async (theme, expected) => {
    await loadPage(
      'tasks.html',
      serve('/tasks/state', { selected_project: project, settings: settings({ overlay_theme: theme }) }).route,
      { path: '/tasks' },
    );
    expect(document.body.className).toBe(expected);
    expect(document.querySelectorAll('.star').length).toBe(expected === 'theme-starry' ? 50 : 0);
  });

  it('takes the opacity as given, 0.85 when null, and follows every reply', async () => {
    const { state, route } = serve('/tasks/state', { selected_project: project, settings: settings({ overlay_opacity: 0 }) });
    const page = await loadPage('tasks.html', route, { path: '/tasks' });
    const opacity = () => document.body.style.getPropertyValue('--opacity');
    expect(opacity()).toBe('0');
    expect(texts('.name')).toEqual(['<b>Launch</b>']);
    expect(texts('.counts')).toEqual(['1/2']);
    expect(document.querySelector<HTMLElement>('.fill')!.style.width).toBe('50%');
    expect(texts('.task.done .title')).toEqual(['Write']);

    state.reply = { selected_project: { ...project, tasks: [] }, settings: settings({ overlay_opacity: null }) };
    await page.advance(3000);
    expect(opacity()).toBe('0.85');
    expect(texts('.none')).toEqual(['No tasks yet']);

    state.reply = { selected_project: null, settings: settings({}) };
    await page.advance(3000);
    expect(texts('#root')).toEqual(['No project selected']);
  });
});

describe('timers page', () => {
  const NOW = Date.UTC(2026, 0, 1, 12);
  const timer = (change: Record<string, unknown>) => ({
    id: 't',
    name: 'Break',
    type: 'countdown',
    duration: 300,
    remaining: 300,
    isRunning: false,
    startedAt: null,
    elapsedAtPause: 0,
    position: { x: 120, y: 80 },
    size: { width: 300, height: 100 },
    color: '#ef4444',
    fontSize: 48,
    showLabel: true,
    ...change,
  });

  it('shows running and stored values, their cards and where they stand', async () => {
    const timers = [
      timer({ duration: 90, remaining: 90, isRunning: true, startedAt: NOW - 30500 }),
      timer({ type: 'timer', remaining: 3725 }),
      timer({ type: 'timer', remaining: 90061, position: { x: 0, y: 0 }, showLabel: false }),
      timer({ remaining: 0 }),
      timer({ type: 'timer', remaining: 0 }),
      timer({ duration: 60, isRunning: true, startedAt: NOW - 52000 }),
    ];
    await loadPage('timers.html', serve('/timers/state', JSON.stringify(timers)).route, { path: '/timers', now: NOW });
    const cards = [...document.querySelectorAll<HTMLElement>('.timer-card')];
    expect(cards.map((c) => c.querySelector('.timer-display')!.textContent)).toEqual([
      '1:00',
      '1:02:05',
      '1:01:01:01',
      '0:00',
      '0:00',
      '0:08',
    ]);
    expect(cards.map((c) => c.querySelector('.timer-expired, .timer-paused')?.textContent ?? null)).toEqual([
      null,
      '⏸ Paused',
      '⏸ Paused',
      "Time's Up!",
      null,
      null,
    ]);
    expect([cards[0].style.left, cards[0].style.top]).toEqual(['120px', '80px']);
    expect([cards[2].style.left, cards[2].style.top]).toEqual(['50px', '50px']);
    expect(cards[0].className).toBe('timer-card running');
    expect(cards[5].className).toBe('timer-card running urgent');
    expect(texts('.timer-label').length).toBe(5);
    expect(cards[0].style.color).toBe('rgb(239, 68, 68)');
  });

  it('draws only a changed file and clears for an empty list or a failed request', async () => {
    const { state, route } = serve('/timers/state', JSON.stringify([timer({})]));
    const page = await loadPage('timers.html', route, { path: '/timers' });
    const drawn = document.querySelector('.timer-card');
    await page.advance(2000);
    expect(document.querySelector('.timer-card')).toBe(drawn);
    state.reply = new Error('down');
    await page.advance(2000);
    expect(document.querySelectorAll('.timer-card').length).toBe(0);
  });
});

describe('timeline page', () => {
  const section = (id: string, key: string, start: number, duration: number) => ({
    id,
    key,
    subkey: null,
    start_minutes: start,
    duration_minutes: duration,
    color: '#8b5cf6',
  });
  const sections = [section('a', 'Intro', 0, 15), section('b', 'Games', 30, 10)];
  const timeline = (change: Record<string, unknown>, config: Record<string, unknown> = {}) => ({
    is_running: true,
    elapsed_seconds: 1200,
    current_section: null,
    next_section: sections[1],
    progress_percent: 33.3,
    config: {
      id: 'c',
      name: 'Show',
      theme: 'modern',
      total_duration_minutes: 60,
      show_labels: true,
      show_time_markers: true,
      show_current_section: true,
      sections,
      ...config,
    },
    started_at: 1,
    ...change,
  });
  const card = () => document.querySelector('.timeline');

  it.each([
    ['NEON', 'theme-neon'],
    ['retro', 'theme-modern'],
    ['ruler', 'theme-ruler'],
    ['glass', 'theme-glass'],
  ])('theme "%s" draws %s', async (theme, expected) => {
    await loadPage('timeline.html', serve('/timeline/state', timeline({}, { theme })).route, { path: '/timeline' });
    expect(card()!.className).toBe(`timeline ${expected}`);
  });

  it('between sections reads "Next: … in 10:00"; a paused or missing timeline shows nothing', async () => {
    const { state, route } = serve('/timeline/state', timeline({}));
    const page = await loadPage('timeline.html', route, { path: '/timeline' });
    expect(texts('.main')).toEqual(['Next: Games in 10:00']);
    expect(texts('.times')).toEqual(['20:00 / 1:00:00']);
    expect(texts('.label')).toEqual(['Intro · 15 min', 'Games · 10 min']);

    state.reply = timeline({ is_running: false });
    await page.advance(2000);
    expect(card()).toBeNull();
    state.reply = timeline({ current_section: { ...sections[1], subkey: 'Round 1' }, next_section: null, elapsed_seconds: 1900 });
    await page.advance(2000);
    expect(texts('.main')).toEqual(['GamesRound 1']);
    state.reply = 'null';
    await page.advance(2000);
    expect(card()).toBeNull();
  });

  it.each([
    ['modern', 0, 'Ready to Start'],
    ['modern', 4000, 'Divede Complete'],
    ['neon', 0, 'INITIALIZING'],
    ['detailed', 4000, 'Divede Timeline'],
  ])('%s theme at %i s with no section on reads "%s"', async (theme, elapsed, text) => {
    const reply = timeline({ elapsed_seconds: elapsed, next_section: null }, { theme });
    await loadPage('timeline.html', serve('/timeline/state', reply).route, { path: '/timeline' });
    expect(texts('.main')).toEqual([text]);
  });
});
