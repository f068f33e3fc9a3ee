import { useRef } from 'react';
import type { ChatBotStatus } from '../api/chat';
import { usePolling } from '../hooks/usePolling';
import { useOBSStore } from '../stores/obsStore';
import { useStatusStore } from '../stores/statusStore';
import { PULSE, useMotion } from './motion';

export const STATUS_POLL_MS = 10000;
export const CHAT_BOT_POLL_MS = 2000;

export function chatBotLabel(bot: ChatBotStatus): string {
  return bot.reconnect_count > 0 && !bot.ready ? `Chat Bot (${bot.reconnect_count})` : 'Chat Bot';
}

// The dark theme's values are #ef4444 and #eab308; the light theme darkens them to stay readable.
export function chatBotColor(bot: ChatBotStatus): string {
  if (bot.ready) return 'var(--color-success-text)';
  if (bot.last_error) return 'var(--color-bot-error)';
  return 'var(--color-bot-starting)';
}

export function chatBotTooltip(bot: ChatBotStatus): string {
  if (bot.ready) return 'Chat bot ready';
  if (bot.last_error) return `Error: ${bot.last_error}`;
  return 'Bot starting...';
}

function Dot({ label, connected, note }: { label: string; connected: boolean; note?: string }) {
  const className = connected ? 'status-dot connected' : note ? 'status-dot waiting' : 'status-dot';
  return (
    <div className={className} data-status={label} data-connected={connected}>
      <span className="dot" />
      <span>{label}</span>
      {note && <span className="status-note">{note}</span>}
    </div>
  );
}

/** The LIVE badge's look: on air, on air but reconnecting, or not live. */
export function liveBadge(live: boolean, reconnecting: boolean): { state: 'live' | 'reconnecting' | 'off'; title: string } {
  if (!live) return { state: 'off', title: 'Not live' };
  if (reconnecting) return { state: 'reconnecting', title: 'OBS is reconnecting the stream' };
  return { state: 'live', title: 'Live in OBS' };
}

// Always shown; it pulses in red only while OBS streams. The glow around it pulses, not its
// letters, which stay readable at every step.
function LiveBadge() {
  const live = useOBSStore((s) => s.connected && s.isDivedeing);
  const reconnecting = useOBSStore((s) => s.divedeReconnecting);
  const { state, title } = liveBadge(live, reconnecting);
  const badge = useRef<HTMLSpanElement>(null);
  useMotion(badge, PULSE, state !== 'off');
  return (
    <span className={`live-badge ${state}`} title={title} data-testid="live-badge" data-state={state}>
      <span className="live-pulse" ref={badge} aria-hidden="true" />
      LIVE
    </span>
  );
}

export default function StatusHeader() {
  const obsConnected = useOBSStore((s) => s.connected);
  const obsReconnecting = useOBSStore((s) => s.reconnecting);
  const { twitch, hue, youtube, chatBot: bot, refreshConnections, refreshChatBot } = useStatusStore();
  usePolling(refreshConnections, STATUS_POLL_MS);
  usePolling(refreshChatBot, CHAT_BOT_POLL_MS);
  const color = chatBotColor(bot);

  return (
    <header className="status-header">
      <LiveBadge />
      <Dot label="OBS" connected={obsConnected} note={!obsConnected && obsReconnecting ? 'reconnecting' : undefined} />
      <Dot label="Twitch" connected={twitch} />
      <Dot label="YouTube" connected={youtube} />
      <Dot label="Hue" connected={hue} />
      <div className="status-dot chat-bot" title={chatBotTooltip(bot)} style={{ color }} data-status="Chat Bot">
        <span className="dot" style={{ background: color }} />
        <span>{chatBotLabel(bot)}</span>
      </div>
    </header>
  );
}
