import { Trophy } from 'lucide-react';
import { wordRushScreenStore } from './wordRushStore';
import { lossesText, recentGuesses, winsText } from './rules';

export function RecentGuessesCard() {
  const guesses = recentGuesses(wordRushScreenStore.use((s) => s.game?.guesses) ?? []);
  return (
    <section className="card games-card-box" data-card="Recent Guesses">
      <h2>Recent Guesses</h2>
      {guesses.length === 0 ? (
        <p className="games-muted">No guesses yet</p>
      ) : (
        <ul className="games-list">
          {guesses.map((g, i) => (
            <li key={i}>
              <code>{g.word}</code>
              <span>{g.user_name}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function LeaderboardCard() {
  const entries = wordRushScreenStore.use((s) => s.leaderboard);
  return (
    <section className="card games-card-box" data-card="Leaderboard">
      <h2>
        <Trophy size={16} aria-hidden="true" /> Leaderboard
      </h2>
      {entries.length === 0 ? (
        <p className="games-muted">No winners yet</p>
      ) : (
        <ul className="games-list">
          {entries.map((e) => (
            <li key={e.user_name} className={e.rank === 1 ? 'first-winner' : undefined}>
              <span>#{e.rank}</span>
              <span>{e.user_name}</span>
              <span>{winsText(e.wins)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function LosersCard() {
  const entries = wordRushScreenStore.use((s) => s.losers);
  return (
    <section className="card games-card-box" data-card="Biggest Losers">
      <h2>💩 Biggest Losers</h2>
      {entries.length === 0 ? (
        <p className="games-muted">No losers yet</p>
      ) : (
        <ul className="games-list">
          {entries.map((e) => (
            <li key={e.user_name} className={e.rank === 1 ? 'first-loser' : undefined}>
              <span>#{e.rank}</span>
              <span>{e.user_name}</span>
              <span>{lossesText(e.losses)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
