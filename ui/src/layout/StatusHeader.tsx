import { useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { useOBSStore } from '../stores/obsStore';

export const STATUS_POLL_MS = 10000;
export const CHAT_BOT_POLL_MS = 2000;

interface Connections {
  twitch: boolean;
  hue: boolean;
  youtube: boolean;
}

export interface ChatBotStatus {
  ready: boolean;
  reconnect_count: number;
  last_error: string | null;
}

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

function useConnections(): Connections {
  const [connections, setConnections] = useState<Connections>({ twitch: false, hue: false, youtube: false });

  useEffect(() => {
    let live = true;
    // A failed call keeps that dot as it was.
    const update = (patch: Partial<Connections>) => live && setConnections((c) => ({ ...c, ...patch }));
    const poll = async () => {
      try {
        const s = await invoke<{ connected?: boolean; authenticated?: boolean }>('get_twitch_status');
        update({ twitch: !!s?.connected && !!s?.authenticated });
      } catch (err) {
        console.error('Failed to get Twitch status:', err);
      }
      try {
        const s = await invoke<{ connected?: boolean }>('get_hue_status');
        update({ hue: !!s?.connected });
      } catch (err) {
        console.error('Failed to get Hue status:', err);
      }
      try {
        const s = await invoke<{ connected?: boolean }>('get_youtube_chat_status');
        update({ youtube: !!s?.connected });
      } catch (err) {
        console.error('Failed to get YouTube status:', err);
      }
    };
    void poll();
    const timer = setInterval(poll, STATUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  return connections;
}

function useChatBot(): ChatBotStatus {
  const [bot, setBot] = useState<ChatBotStatus>({ ready: false, reconnect_count: 0, last_error: null });

  useEffect(() => {
    let live = true;
    const poll = () =>
      invoke<ChatBotStatus>('get_chat_bot_status').then(
        (s) =>
          live &&
          setBot({ ready: !!s?.ready, reconnect_count: s?.reconnect_count ?? 0, last_error: s?.last_error ?? null }),
        () => {},
      );
    void poll();
    const timer = setInterval(poll, CHAT_BOT_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  return bot;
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
  const { twitch, hue, youtube } = useConnections();
  const bot = useChatBot();
  const color = chatBotColor(bot);

  return (
    <header className="status-header">
      <span className="live-badge">LIVE</span>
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
