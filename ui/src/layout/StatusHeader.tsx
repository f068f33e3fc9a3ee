import { useRef } from 'react';
import type { ChatBotStatus } from '../api/chat';
import { usePolling } from '../hooks/usePolling';
import { useChatBotStore, useYouTubeChatStore } from '../stores/chatStores';
import { useHueStore } from '../stores/hueStore';
import { useOBSStore } from '../stores/obsStore';
import { isUnreachable, TWITCH_UNREACHABLE } from '../api/twitch';
import { selectSignedIn, useTwitchStore } from '../stores/twitchStore';
import { PULSE, useMotion } from './motion';
import { refreshChatBot, refreshConnections } from './statusPolls';

export const STATUS_POLL_MS = 10000;
export const CHAT_BOT_POLL_MS = 2000;

/** The bot's side as the pill shows it: its status, and whether the streamer is known to be signed out. */
export interface BotPill {
  bot: ChatBotStatus;
  signedOut: boolean;
}

// Signed out, no sender is coming: the pill says so rather than that it starts.
const waitsForSignIn = ({ bot, signedOut }: BotPill) => !bot.ready && signedOut;

export function chatBotLabel({ bot }: BotPill): string {
  return bot.reconnect_count > 0 && !bot.ready ? `Chat Bot (${bot.reconnect_count})` : 'Chat Bot';
}

/**
 * The dot's and label's colour; none (the grey of the other dots) while signed out. The dark
 * theme's values are #ef4444 and #eab308; the light theme darkens them to stay readable.
 */
export function chatBotColor(pill: BotPill): string | undefined {
  const { bot } = pill;
  if (bot.ready) return 'var(--color-success-text)';
  if (waitsForSignIn(pill)) return undefined;
  if (bot.last_error) return 'var(--color-bot-error)';
  return 'var(--color-bot-starting)';
}

export function chatBotTooltip(pill: BotPill): string {
  const { bot } = pill;
  if (bot.ready) return 'Chat bot ready';
  if (waitsForSignIn(pill)) return 'Not signed in to Twitch';
  if (bot.last_error) return `Error: ${bot.last_error}`;
  return 'Bot starting...';
}

function Dot({ label, connected, note, title }: { label: string; connected: boolean; note?: string; title?: string }) {
  const className = connected ? 'status-dot connected' : note ? 'status-dot waiting' : 'status-dot';
  return (
    <div className={className} data-status={label} data-connected={connected} title={title}>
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
  const twitch = useTwitchStore(selectSignedIn);
  const twitchKnown = useTwitchStore((s) => s.known);
  const twitchUnreachable = useTwitchStore((s) => isUnreachable(s.status));
  const hue = useHueStore((s) => s.status.connected);
  const youtube = useYouTubeChatStore((s) => s.status.connected);
  const bot = useChatBotStore((s) => s.status);
  usePolling(refreshConnections, STATUS_POLL_MS);
  usePolling(refreshChatBot, CHAT_BOT_POLL_MS);
  const pill: BotPill = { bot, signedOut: twitchKnown && !twitch };
  const color = chatBotColor(pill);
  const error = !bot.ready && !pill.signedOut && !!bot.last_error;

  return (
    <header className="status-header">
      <LiveBadge />
      <Dot label="OBS" connected={obsConnected} note={!obsConnected && obsReconnecting ? 'reconnecting' : undefined} />
      <Dot label="Twitch" connected={twitch} title={twitchUnreachable ? TWITCH_UNREACHABLE : undefined} />
      <Dot label="YouTube" connected={youtube} />
      <Dot label="Hue" connected={hue} />
      <div
        className="status-dot chat-bot"
        title={chatBotTooltip(pill)}
        style={{ color, cursor: error ? 'help' : undefined }}
        data-status="Chat Bot"
      >
        <span className="dot" style={color ? { background: color } : undefined} />
        <span>{chatBotLabel(pill)}</span>
      </div>
    </header>
  );
}
