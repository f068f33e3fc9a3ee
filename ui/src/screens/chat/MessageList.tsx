import { memo, useEffect, useRef, useState } from 'react';
import { MessageSquare } from 'lucide-react';
import type { ChatMessage, ChatSettings } from '../../api/chat';
import { TWITCH_COLOR, nearBottom, platformColor, timeOfDay } from './rules';

interface LineProps {
  m: ChatMessage;
  fontSize: number;
  showTime: boolean;
}

// A line is drawn once: a new line, or one pushed out, leaves the others as they are. Only a
// change of what a line shows (its size, its time shown or not) draws it again.
const Line = memo(function Line({ m, fontSize, showTime }: LineProps) {
  const size = { fontSize: `${fontSize}px` };
  return (
    <div className="chat-line" data-id={m.id} data-platform={m.platform}>
      <span className="chat-line-bar" style={{ background: platformColor(m.platform) }} aria-hidden="true" />
      {showTime && <span className="chat-line-time">{timeOfDay(m.timestamp)}</span>}
      <span className="chat-line-name" style={{ ...size, color: m.color || TWITCH_COLOR }}>
        {m.username}
      </span>
      <span className="chat-line-text" style={size}>
        {m.message}
      </span>
    </div>
  );
});

// The lines, oldest first; it follows the newest line until the streamer scrolls up.
export default function MessageList({ messages, settings }: { messages: ChatMessage[]; settings: ChatSettings }) {
  const [follow, setFollow] = useState(true);
  const end = useRef<HTMLDivElement>(null);
  const toEnd = () => end.current?.scrollIntoView?.({ behavior: 'smooth' });

  useEffect(() => {
    // Only a change of the list scrolls; setting the flag again does not.
    if (follow) toEnd();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flag is read, not followed
  }, [messages]);

  if (messages.length === 0) {
    return (
      <div className="chat-list chat-empty">
        <MessageSquare size={48} aria-hidden="true" />
        <p>No messages yet</p>
        <small>Chat messages from Twitch will appear here</small>
      </div>
    );
  }
  return (
    <div className="chat-list-box">
      <div className="chat-list" onScroll={(e) => setFollow(nearBottom(e.currentTarget))}>
        {messages.map((m) => (
          <Line key={m.id} m={m} fontSize={settings.font_size} showTime={settings.show_timestamps} />
        ))}
        <div ref={end} />
      </div>
      {!follow && (
        <button
          type="button"
          className="btn btn-primary chat-new-lines"
          onClick={() => {
            setFollow(true);
            toEnd();
          }}
        >
          ↓ New messages
        </button>
      )}
    </div>
  );
}
