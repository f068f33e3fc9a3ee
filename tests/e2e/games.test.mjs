// The chat games' screens end to end against the Twitch, chat server and obs-websocket fakes: the
// hub opens the games; chess starts while the chat server refuses and plays the streamer's clicks;
// Word Rush connects chat, announces its game and follows the guesses; the overlay route waits for
// the first game; game rewards made in the wizard switch their action on.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHomeWithObs, startApp, startFakeObs, startIrcFake, startTwitchFake, until } from './harness.mjs';

const TOKEN = 'e2e-broadcaster-token';
const BROADCASTER = '141981764';

let obs;
let twitch;
let irc;
let dirs;
let app;

before(async () => {
  [obs, twitch, irc] = await Promise.all([startFakeObs(), startTwitchFake(), startIrcFake()]);
  await twitch.addAccount(TOKEN, { id: BROADCASTER, login: 'corvus', display_name: 'Corvus', broadcaster_type: 'affiliate' });
  await irc.token(TOKEN, 'corvus');
  // Chat stays offline until the word game's test lets it connect.
  await irc.refuse(true);
  dirs = makeHomeWithObs(obs.port);
  const settingsFile = path.join(dirs.XDG_DATA_HOME, 'corvuline', 'settings.json');
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true, mode: 0o700 });
  // Six winners on the board kept from earlier streams.
  const wins = { ann: 9, bob: 8, cat: 7, dan: 6, eve: 5, fay: 4 };
  fs.writeFileSync(path.join(dirs.HOME, '.corvuline', 'leaderboard.json'), JSON.stringify({ wins, losses: {} }));
  fs.writeFileSync(settingsFile, JSON.stringify({ twitch: { access_token: TOKEN, user_id: BROADCASTER, user_name: 'corvus' } }), {
    mode: 0o600,
  });
  app = await startApp({
    dirs,
    env: {
      CORVULINE_HELIX_URL: twitch.url,
      CORVULINE_TWITCH_ID_URL: twitch.url,
      CORVULINE_IRC_URL: irc.url,
      // Nothing listens there: EventSub stays on this machine.
      CORVULINE_EVENTSUB_URL: 'ws://127.0.0.1:9',
    },
  });
});

after(async () => {
  await app?.kill();
  await Promise.all([obs?.stop(), twitch?.stop(), irc?.stop()]);
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const text = (sel) => app.evaluate(`document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`);
const clickText = (sel, label) =>
  app.evaluate(
    `[...document.querySelectorAll(${JSON.stringify(sel)})].find((b) => b.textContent.trim() === ${JSON.stringify(label)}).click(), true`,
  );

test('"/wordle-overlay" waits for the first game, then draws the grid and at most five winners', async () => {
  await app.goTo('/wordle-overlay');
  await app.waitForSelector('[data-testid="overlay-status"]');
  await until(
    () => text('[data-testid="overlay-status"]'),
    (t) => t === 'Waiting for game...',
    'the waiting line',
  );
  assert.equal(await text('[data-testid="overlay-grid"]'), null);
  assert.equal(await app.evaluate(`document.querySelector('.sidebar') === null`), true);

  assert.deepEqual(
    await app.evaluate(`[...document.querySelectorAll('.wordle-overlay-winner')].map((w) => w.children[1].textContent)`),
    ['ann', 'bob', 'cat', 'dan', 'eve'],
  );

  assert.equal((await app.call('start_wordle_game')).ok, true);
  await app.waitForSelector('[data-testid="overlay-grid"]');
  assert.equal(await text('[data-testid="overlay-status"]'), 'Guess 0/6');
  assert.equal(await text('.wordle-overlay-footer code'), '!guess WORD');
  assert.equal((await app.call('end_wordle_game')).ok, true);
  await app.goTo('/');
});

test('the hub lists "Word Rush" then "Chat Chess", and a click opens the game', async () => {
  await app.waitForSelector('a[href="/games"]');
  await app.click('a[href="/games"]');
  await app.waitForSelector('[data-screen="/games"] .games-card');
  assert.deepEqual(await app.evaluate(`[...document.querySelectorAll('.games-card-name')].map((n) => n.textContent)`), [
    'Word Rush',
    'Chat Chess',
  ]);
  await app.click('[data-game="chess"]');
  await app.waitForSelector('[data-screen="/games/chess"]');
  assert.equal(await app.evaluate('location.pathname'), '/games/chess');
});

test('chess starts with chat offline and plays the streamer’s clicks, never on chat’s turn', async () => {
  await until(
    () => text('[data-testid="chess-status"]'),
    (t) => t === 'Not Started',
    'the status',
  );
  assert.equal(await text('.games-chat-badge'), 'Chat Offline');
  // The address shows once the overlay server answers for it.
  const overlay = await app.call('get_overlay_server_url');
  assert.equal(await text('.games-overlay-url code'), overlay.ok ? overlay.value.replace('/overlay', '/chess') : null);
  await clickText('.games-actions button', 'Start Game');
  await app.click('[data-testid="start-chess-game"]');
  // Chat's connection fails; the game starts all the same.
  await app.waitForSelector('[data-square="e2"] [data-piece="White Pawn"]', 15000);
  assert.equal(await text('[data-testid="chess-status"]'), 'In Progress');

  await app.click('[data-square="e2"]');
  await app.click('[data-square="e4"]');
  await app.waitForSelector('[data-square="e4"] [data-piece="White Pawn"]');
  const played = (await app.call('get_chess_state')).value;
  assert.deepEqual(
    played.move_history.map((m) => [m.from, m.to, m.user_name]),
    [[{ file: 4, rank: 1 }, { file: 4, rank: 3 }, 'Divedeer']],
  );
  assert.equal(await text('[data-testid="recent-moves"]'), 'e2e4 (Divedeer)');

  await app.click('[data-square="e7"]');
  assert.equal(await app.waitForSelector('.games-message'), "It's chat's turn!");
  assert.equal((await app.call('get_chess_state')).value.move_history.length, 1);

  // A viewer's move, through the command chat uses, shows within a poll while the open panel keeps its edits.
  await clickText('.games-actions button', 'Settings');
  await app.setField('input[placeholder="!move"]', '!play');
  assert.equal((await app.call('submit_chess_move', { moveNotation: 'e7e5', userName: 'viewer' })).ok, true);
  await app.waitForSelector('[data-square="e5"] [data-piece="Black Pawn"]');
  assert.equal(await app.evaluate(`document.querySelector('input[placeholder="!move"]').value`), '!play');
  await app.screenshot('chess.png');
  await clickText('.games-actions button', 'End Game');
  await until(
    () => text('[data-testid="chess-status"]'),
    (t) => t === 'Not Started',
    'the ended game',
  );
});

test('Word Rush: a start connects chat and announces the game; guesses fill the board, a win shows the word', async () => {
  await app.waitForSelector('[data-status="OBS"][data-connected="true"]', 30000);
  await app.evaluate(`localStorage.setItem('wordle_selectedScene', 'Gone'), true`);
  await app.goTo('/games/word-rush');
  await app.waitForSelector('[data-testid="wordle-board"]');
  // A stored scene OBS no longer has gives way to the first.
  const first = (await app.call('get_scenes')).value[0].name;
  await until(
    () => app.evaluate(`document.querySelector('.games-scene select')?.value ?? null`),
    (v) => v === first,
    'the first scene',
  );
  assert.equal(await app.evaluate(`localStorage.getItem('wordle_selectedScene')`), first);

  // Chat is offline; the chat server takes connections from now on.
  await irc.refuse(false);
  await clickText('.games-actions button', 'Start Game');
  await irc.waitForLine(/^\d+ PRIVMSG #corvus :🎮 New Word Rush started! Type !guess WORD to play!$/);
  await until(
    () => text('.games-chat-badge'),
    (t) => t === '#corvus',
    'chat connected',
  );
  await app.waitForSelector('.wordle-keyboard');

  // Viewers' guesses, through the command chat's guesses take. A first-guess win is started over.
  let word;
  for (word of ['CRANE', 'SLATE']) {
    const guessed = await app.call('submit_wordle_guess', { word: word.toLowerCase(), userName: 'ann' });
    assert.equal(guessed.ok, true, guessed.error);
    if (guessed.value.status === 'InProgress') break;
    assert.equal((await app.call('start_wordle_game')).ok, true);
  }
  await app.waitForSelector(`[data-key="${word[0]}"][data-state]`);
  const row = () => app.evaluate(`[...document.querySelectorAll('.wordle-row')[0].children].map((t) => t.textContent).join('')`);
  await until(row, (r) => r === word, 'the guessed row');
  await app.screenshot('word-rush.png');

  // The dialog switches reveals on; a reveal shows its letter as a hint in the next row, and
  // hands out the whole state, target included, so that the next guess wins.
  await clickText('.games-actions button', 'Settings');
  await app.click('[role="dialog"] input[aria-label="Reveal Letter"]');
  await clickText('[role="dialog"] button', 'Save Settings');
  await until(
    () => app.evaluate(`document.querySelector('[role="dialog"]') === null`),
    (gone) => gone,
    'the dialog closed',
  );
  const revealed = await app.call('reveal_wordle_letter', { userName: 'ann' });
  assert.equal(revealed.ok, true, revealed.error);
  const target = revealed.value.target_word;
  const hint = await app.waitForSelector('.wordle-row:nth-child(2) .wordle-tile.hint');
  assert.equal(hint, target[revealed.value.revealed_letters[0].position]);
  assert.equal((await app.call('submit_wordle_guess', { word: target, userName: 'bob' })).ok, true);
  assert.equal(await app.waitForSelector('.wordle-result.won strong'), '🎉 bob wins!');
  assert.match(await text('.wordle-result.won'), new RegExp(`The word was: ${target}`));
  assert.equal(await text('.wordle-keyboard'), null);

  // "New Game" now that chat is connected; "End Game" keeps the guesses on the board.
  await clickText('.games-actions button', 'New Game');
  await app.waitForSelector('.wordle-keyboard');
  const guessed = await app.call('submit_wordle_guess', { word: 'slate', userName: 'cat' });
  assert.equal(guessed.ok, true, guessed.error);
  if (guessed.value.status === 'InProgress') {
    await until(row, (r) => r === 'SLATE', 'the new guess');
    await clickText('.games-actions button', 'End Game');
    await until(
      () => text('[data-testid="wordle-status"]'),
      (t) => t === 'NotStarted',
      'the ended game',
    );
    assert.equal(await row(), 'SLATE');
  }
});

test('game rewards made in the wizard switch their action on in the game’s settings', async () => {
  await app.click('a[href="/points"]');
  await app.waitForSelector('[data-testid="new-reward"]', 20000);

  const make = async (game, action) => {
    await app.click('[data-testid="new-reward"]');
    await app.click('[data-category="games"]');
    await app.setField('[data-panel="games"] [data-field="game"]', game);
    await app.waitForSelector(`[data-panel="games"] option[value="${action}"]`);
    await app.setField('[data-panel="games"] [data-field="action"]', action);
    await app.click('[data-testid="create-reward"]');
    await app.waitForSelector('[data-testid="message-area"] [data-tone="success"]');
    await app.evaluate(`document.querySelectorAll('.message-dismiss').forEach((b) => b.click()), true`);
  };

  await make('chess', 'undo_move');
  const undo = (await twitch.rewards()).find((r) => r.title === 'Undo Move');
  assert.ok(undo, 'the reward is on Twitch');
  assert.deepEqual([undo.background_color, undo.should_redemptions_skip_request_queue], ['#10B981', true]);
  const chess = (await app.call('get_chess_settings')).value;
  assert.deepEqual([chess.undo_move_enabled, chess.undo_move_reward_id], [true, undo.id]);

  await make('wordle', 'reveal_letter');
  const reveal = (await twitch.rewards()).find((r) => r.title === 'Reveal Letter');
  assert.ok(reveal, 'the reward is on Twitch');
  const wordle = (await app.call('get_wordle_settings')).value;
  assert.deepEqual([wordle.reveal_letter_enabled, wordle.reveal_letter_reward_id], [true, reveal.id]);
});
