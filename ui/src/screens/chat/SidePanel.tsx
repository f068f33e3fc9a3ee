import { useYouTubeChatStore } from '../../stores/chatStores';
import OverlayAddress from '../OverlayAddress';
import { COPIED_MS, chatterCount, youtubePill } from './rules';
import { chatScreenStore } from './store';

interface SourceProps {
  name: string;
  tile: string;
  pill: string;
  tone: 'on' | 'busy' | 'off';
  /** Why the source gives no lines, shown in place of where it comes from. */
  problem?: string | null;
}

function Source({ name, tile, pill, tone, problem }: SourceProps) {
  return (
    <div className="chat-source" data-source={name}>
      <span className={`chat-source-tile chat-source-${tile.toLowerCase()}`}>{tile}</span>
      <div className="chat-source-text">
        <div>{name}</div>
        {problem ? <small className="chat-source-problem">{problem}</small> : <small>Via Settings connection</small>}
      </div>
      <span className={`chat-pill chat-pill-${tone}`}>{pill}</span>
    </div>
  );
}

// The counts follow every line; the rest of the column stays as it is while lines come.
function SessionStats() {
  const messages = chatScreenStore.use((s) => s.messages);
  return (
    <div className="card" data-card="Session Stats">
      <h2>Session Stats</h2>
      <div className="chat-stat" data-stat="Messages">
        <span>Messages</span>
        <strong>{messages.length}</strong>
      </div>
      <div className="chat-stat" data-stat="Chatters">
        <span>Chatters</span>
        <strong>{chatterCount(messages)}</strong>
      </div>
    </div>
  );
}

// The right column: the overlay address for OBS, the two sources and the counts.
export default function SidePanel() {
  const overlayUrl = chatScreenStore.use((s) => s.overlayUrl);
  const received = chatScreenStore.use((s) => s.received);
  const apiKey = chatScreenStore.use((s) => s.youtubeSettings.api_key);
  const status = useYouTubeChatStore((s) => s.status);
  const youtube = youtubePill({ ...status, apiKey });
  return (
    <aside className="chat-side">
      {overlayUrl && <OverlayAddress url={overlayUrl} copiedMs={COPIED_MS} className="chat-overlay-url" />}
      <div className="card" data-card="Connections">
        <h2>Connections</h2>
        <Source name="Twitch" tile="T" pill={received ? 'Active' : 'Disconnected'} tone={received ? 'on' : 'off'} />
        <Source
          name="YouTube"
          tile="Y"
          pill={youtube.text}
          tone={youtube.tone}
          problem={status.connected ? status.error : null}
        />
      </div>
      <SessionStats />
    </aside>
  );
}
