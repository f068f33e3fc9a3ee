import { useLayoutEffect, useRef, useState } from 'react';
import { MessageSquare } from 'lucide-react';
import type { ChatMessage } from '../../api/chat';
import { TWITCH_COLOR, nearBottom, platformColor, timeOfDay } from './rules';
import { chatScreenStore } from './store';

interface Look {
  fontSize: number;
  showTime: boolean;
}

function part(className: string, text?: string): HTMLSpanElement {
  const span = document.createElement('span');
  span.className = className;
  if (text !== undefined) span.textContent = text;
  return span;
}

function lineRow(m: ChatMessage, { fontSize, showTime }: Look): HTMLElement {
  const row = document.createElement('div');
  row.className = 'chat-line';
  row.dataset.id = m.id;
  row.dataset.platform = m.platform;
  const bar = part('chat-line-bar');
  bar.style.background = platformColor(m.platform);
  bar.setAttribute('aria-hidden', 'true');
  row.append(bar);
  if (showTime) row.append(part('chat-line-time', timeOfDay(m.timestamp)));
  const name = part('chat-line-name', m.username);
  name.style.fontSize = `${fontSize}px`;
  name.style.color = m.color || TWITCH_COLOR;
  const text = part('chat-line-text', m.message);
  text.style.fontSize = `${fontSize}px`;
  row.append(name, text);
  return row;
}

/**
 * Brings the rows of `list` in line with `messages`: a row is made once for its line and stays
 * as it is until the line leaves or the look changes. Lines come many a frame in a raid: a new
 * line then costs its own DOM calls, with no render of the rows already there.
 */
function syncRows(list: HTMLElement, rows: Map<ChatMessage, HTMLElement>, messages: readonly ChatMessage[], look: Look) {
  const wanted = new Set(messages);
  for (const [m, row] of rows) {
    if (wanted.has(m)) continue;
    row.remove();
    rows.delete(m);
  }
  let before: HTMLElement | null = null;
  for (const m of messages) {
    let row = rows.get(m);
    if (!row) {
      row = lineRow(m, look);
      rows.set(m, row);
      if (before) before.after(row);
      else list.prepend(row);
    }
    before = row;
  }
}

// The lines, oldest first; it follows the newest line until the streamer scrolls up.
export default function MessageList() {
  const messages = chatScreenStore.use((s) => s.messages);
  const fontSize = chatScreenStore.use((s) => s.settings.font_size);
  const showTime = chatScreenStore.use((s) => s.settings.show_timestamps);
  const [follow, setFollow] = useState(true);
  const list = useRef<HTMLDivElement>(null);
  // The end of the list into view: the list's own scroll, the page around it stays.
  const toEnd = () => {
    const el = list.current;
    el?.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  };

  // The rows drawn, by the line they show, in the list's order, and the look they were drawn with.
  const rows = useRef(new Map<ChatMessage, HTMLElement>());
  const drawnWith = useRef<Look | null>(null);

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) {
      // The empty list shows no rows; the next list starts afresh.
      rows.current.clear();
      drawnWith.current = null;
      return;
    }
    const was = drawnWith.current;
    if (was && (was.fontSize !== fontSize || was.showTime !== showTime)) {
      for (const row of rows.current.values()) row.remove();
      rows.current.clear();
    }
    drawnWith.current = { fontSize, showTime };
    syncRows(el, rows.current, messages, drawnWith.current);
    // Only a change of the list scrolls; setting the flag again does not.
    if (follow) toEnd();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flag is read, not followed
  }, [messages, fontSize, showTime]);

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
      {/* Its rows are drawn by hand (syncRows), never by React. */}
      <div ref={list} className="chat-list" onScroll={(e) => setFollow(nearBottom(e.currentTarget))} />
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
