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

export function chatBotColor(bot: ChatBotStatus): string {
  if (bot.ready) return 'var(--color-success)';
  if (bot.last_error) return '#ef4444';
  return '#eab308';
}

export function chatBotTooltip(bot: ChatBotStatus): string {
  if (bot.ready) return 'Chat bot ready';
  if (bot.last_error) return `Error: ${bot.last_error}`;
  return 'Bot starting...';
}

function Dot({ label, connected }: { label: string; connected: boolean }) {
  return (
    <div className={connected ? 'status-dot connected' : 'status-dot'} data-status={label} data-connected={connected}>
      <span className="dot" />
      <span>{label}</span>
    </div>
  );
}

export default function StatusHeader() {
  const obsConnected = useOBSStore((s) => s.connected);
  const { twitch, hue, youtube, chatBot: bot, refreshConnections, refreshChatBot } = useStatusStore();
  usePolling(refreshConnections, STATUS_POLL_MS);
  usePolling(refreshChatBot, CHAT_BOT_POLL_MS);
  const color = chatBotColor(bot);
  const badge = useRef<HTMLSpanElement>(null);
  useMotion(badge, PULSE);

  return (
    <header className="status-header">
      <span className="live-badge" ref={badge}>LIVE</span>
      <Dot label="OBS" connected={obsConnected} />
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
