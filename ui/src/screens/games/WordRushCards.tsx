import type { ReactNode } from 'react';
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

interface BoardRow {
  user_name: string;
  rank: number;
}

function BoardCard<T extends BoardRow>(props: {
  card: string;
  title: ReactNode;
  entries: T[];
  count(entry: T): string;
  empty: string;
  /** The look of the entry ranked first. */
  first: string;
}) {
  const { card, title, entries, count, empty, first } = props;
  return (
    <section className="card games-card-box" data-card={card}>
      <h2>{title}</h2>
      {entries.length === 0 ? (
        <p className="games-muted">{empty}</p>
      ) : (
        <ul className="games-list">
          {entries.map((e) => (
            <li key={e.user_name} className={e.rank === 1 ? first : undefined}>
              <span>#{e.rank}</span>
              <span>{e.user_name}</span>
              <span>{count(e)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function LeaderboardCard() {
  const entries = wordRushScreenStore.use((s) => s.leaderboard);
  const title = (
    <>
      <Trophy size={16} aria-hidden="true" /> Leaderboard
    </>
  );
  return (
    <BoardCard
      card="Leaderboard"
      title={title}
      entries={entries}
      count={(e) => winsText(e.wins)}
      empty="No winners yet"
      first="first-winner"
    />
  );
}

export function LosersCard() {
  const entries = wordRushScreenStore.use((s) => s.losers);
  return (
    <BoardCard
      card="Biggest Losers"
      title="💩 Biggest Losers"
      entries={entries}
      count={(e) => lossesText(e.losses)}
      empty="No losers yet"
      first="first-loser"
    />
  );
}
