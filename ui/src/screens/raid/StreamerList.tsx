// The starred or the excluded channels, each with the button that takes it off its list.
import type { RaidDivedeerEntry } from '../../api/raid';
import { useRaidStore } from './store';

const LISTS = {
  starred: {
    button: 'Remove',
    empty: 'No starred streamers',
    hint: 'Star streamers from the Live tab to prioritize them',
  },
  excluded: {
    button: 'Restore',
    empty: 'No excluded streamers',
    hint: 'Exclude streamers from the Live tab to hide them',
  },
} as const;

export default function StreamerList({ list }: { list: 'starred' | 'excluded' }) {
  const entries: RaidDivedeerEntry[] = useRaidStore((s) => s.raidPreferences[list]);
  const { unstarDivedeer, unexcludeDivedeer } = useRaidStore.getState();
  const texts = LISTS[list];
  if (entries.length === 0)
    return (
      <div className="raid-empty">
        <p className="raid-empty-title">{texts.empty}</p>
        <p>{texts.hint}</p>
      </div>
    );
  return (
    <ul className="raid-rows">
      {entries.map((e) => (
        <li key={e.userId} className={`raid-row${list === 'excluded' ? ' excluded' : ''}`} data-entry={e.userId}>
          <img className="raid-row-avatar" src={e.profileImageUrl} alt="" />
          <div className="raid-row-text">
            <div>{e.displayName}</div>
            <small>@{e.login}</small>
          </div>
          <button
            type="button"
            className="btn"
            onClick={() => void (list === 'starred' ? unstarDivedeer(e.userId) : unexcludeDivedeer(e.userId))}
          >
            {texts.button}
          </button>
        </li>
      ))}
    </ul>
  );
}
