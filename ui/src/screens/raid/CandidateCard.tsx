// One raid target: who it is, why it is offered, what it streams, and what the streamer can do
// with it. Clicking the card marks it as the preferred target, or clears that mark.
import { useState } from 'react';
import { EyeOff, ExternalLink, Star } from 'lucide-react';
import type { RaidCandidate } from '../../api/raid';
import * as shell from '../../api/shell';
import { channelUrl, letterAvatar, liveFor, reasonLook, removeEmoji } from './rules';
import { useRaidStore } from './store';

const SHOWN_TAGS = 3;

export default function CandidateCard({ candidate, autoRaidTarget }: { candidate: RaidCandidate; autoRaidTarget: boolean }) {
  const prefs = useRaidStore((s) => s.matchingPreferences);
  const starred = useRaidStore((s) => s.raidPreferences.starred.some((e) => e.userId === candidate.userId));
  const raiding = useRaidStore((s) => s.raiding);
  const raidingThis = useRaidStore((s) => s.raiding && s.raidingTarget === candidate.userId);
  const { saveMatchingPreferences, starDivedeer, unstarDivedeer, excludeDivedeer, startRaid } = useRaidStore.getState();
  const [allTags, setAllTags] = useState(false);

  const selected = prefs.selectedRaidTarget === candidate.userId;
  const reason = reasonLook(candidate.reason);
  const tags = allTags ? candidate.tags : candidate.tags.slice(0, SHOWN_TAGS);
  const moreTags = candidate.tags.length - SHOWN_TAGS;
  // The card's own click selects; its buttons do only what they say.
  const only = (fn: () => unknown) => (e: React.MouseEvent) => {
    e.stopPropagation();
    void fn();
  };

  return (
    <article
      className={`raid-card${selected ? ' selected' : ''}`}
      data-candidate={candidate.userId}
      onClick={() => void saveMatchingPreferences({ ...prefs, selectedRaidTarget: selected ? null : candidate.userId })}
    >
      {selected ? (
        <span className="raid-card-badge" style={{ background: '#0369a1' }}>
          Selected Target
        </span>
      ) : (
        autoRaidTarget && (
          <span className="raid-card-badge" style={{ background: '#15803d' }}>
            Auto-Raid Target
          </span>
        )
      )}
      <div className="raid-card-head">
        <span className="raid-avatar">
          <img src={candidate.profileImageUrl || letterAvatar(candidate.displayName, 'card')} alt="" />
          <span className="raid-live-dot" aria-label="live" />
        </span>
        <div className="raid-card-who">
          <div className="raid-card-name">{candidate.displayName}</div>
          <div className="raid-card-reason">
            <span style={{ color: reason.colour }}>{reason.label}</span>
            {candidate.raidedYouCount > 0 && <span> · {candidate.raidedYouCount}x raider</span>}
          </div>
        </div>
        <button
          type="button"
          className={`btn btn-icon raid-star${starred ? ' on' : ''}`}
          title={starred ? 'Remove from favorites' : 'Add to favorites'}
          aria-label={starred ? 'Remove from favorites' : 'Add to favorites'}
          onClick={only(() => (starred ? unstarDivedeer(candidate.userId) : starDivedeer(candidate)))}
        >
          <Star size={14} fill={starred ? 'currentColor' : 'none'} aria-hidden="true" />
        </button>
      </div>
      <div className="raid-card-figures">
        <span className="raid-viewers">{candidate.viewerCount.toLocaleString()} viewers</span>
        {candidate.startedAt && <span className="raid-live-for">{liveFor(candidate.startedAt)}</span>}
      </div>
      <p className="raid-card-title">{removeEmoji(candidate.divedeTitle)}</p>
      <div className="raid-card-game">{candidate.gameName || 'Just Chatting'}</div>
      {candidate.tags.length > 0 && (
        <div className="raid-tags">
          {tags.map((tag) => (
            <span key={tag} className="raid-tag">
              {removeEmoji(tag)}
            </span>
          ))}
          {moreTags > 0 && (
            <button type="button" className="raid-tag raid-more" onClick={only(() => setAllTags(!allTags))}>
              {allTags ? 'Show less' : `+${moreTags} more`}
            </button>
          )}
        </div>
      )}
      <div className="raid-card-actions">
        <button
          type="button"
          className="btn btn-icon"
          title="View channel"
          aria-label="View channel"
          onClick={only(() =>
            shell.openInBrowser(channelUrl(candidate.login)).catch((e) => console.error('Failed to open channel:', e)),
          )}
        >
          <ExternalLink size={14} aria-hidden="true" />
        </button>
        <button type="button" className="btn raid-hide" onClick={only(() => excludeDivedeer(candidate))}>
          <EyeOff size={14} aria-hidden="true" /> Hide
        </button>
        <button
          type="button"
          className="btn btn-primary raid-now"
          disabled={raiding && !raidingThis}
          onClick={only(() => startRaid(candidate))}
        >
          {raidingThis ? 'Raiding...' : 'Raid Now'}
        </button>
      </div>
    </article>
  );
}
