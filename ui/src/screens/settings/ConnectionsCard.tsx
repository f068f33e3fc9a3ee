import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Bot, Lightbulb, Music, Play, Radio, Tv } from 'lucide-react';
import { useYouTubeChatStore } from '../../stores/chatStores';
import { useHueStore } from '../../stores/hueStore';
import { useOBSStore } from '../../stores/obsStore';
import { isUnreachable, TWITCH_UNREACHABLE } from '../../api/twitch';
import { isUnanswered } from '../../api/spotify';
import { useSpotifyRetry, useSpotifyStore } from '../../stores/spotifyStore';
import { selectSignedIn, useTwitchBotStore, useTwitchStore } from '../../stores/twitchStore';
import Card from './Card';
import ConnectionRow from './ConnectionRow';
import { nextReveal, obsConnectionLine, REVEAL_ARM_MS, type RevealState } from './rules';
import { spotifyLine } from './spotify';
import { settingsScreenStore } from './store';
import { youtubeConfigureLabel, youtubeLine, youtubeLive } from './youtube';

// One row per service. The addresses are masked; two clicks on any row's eye reveal them all.
export default function ConnectionsCard() {
  const s = settingsScreenStore.use((state) => state);
  const obsConnected = useOBSStore((o) => o.connected);
  const obsReconnecting = useOBSStore((o) => o.reconnecting);
  const obsAddress = useOBSStore((o) => `${o.host}:${o.port}`);
  const disconnectObs = useOBSStore((o) => o.disconnect);
  const signedIn = useTwitchStore(selectSignedIn);
  const userName = useTwitchStore((t) => t.status.user_name ?? '');
  const twitchUnreachable = useTwitchStore((t) => isUnreachable(t.status));
  const botAccount = useTwitchBotStore((b) => b.status);
  const hue = useHueStore((h) => h.status);
  const youtube = useYouTubeChatStore((y) => y.status);
  const spotifyAccount = useSpotifyStore((a) => a.status);
  useSpotifyRetry();
  const navigate = useNavigate();
  const [reveal, setReveal] = useState<RevealState>('hidden');
  const armTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(armTimer.current), []);

  const onReveal = () => {
    clearTimeout(armTimer.current);
    const next = nextReveal(reveal);
    setReveal(next);
    if (next === 'armed') armTimer.current = setTimeout(() => setReveal((r) => (r === 'armed' ? 'hidden' : r)), REVEAL_ARM_MS);
  };

  const { twitch, bot, spotify } = s;
  const hueIp = hue.bridge_ip ?? '';
  return (
    <Card title="Connections">
      {s.loading ? (
        <p className="settings-loading">Loading connections...</p>
      ) : (
        <>
          <ConnectionRow
            name="OBS Studio"
            icon={<Tv size={18} />}
            connected={obsConnected}
            reveal={reveal}
            onReveal={onReveal}
            description={obsConnectionLine(obsConnected, obsReconnecting, obsAddress)}
            sensitive={obsAddress}
            onConfigure={() => s.setObsDialog(true)}
            onDisconnect={disconnectObs}
            disconnectable={obsReconnecting}
          />
          <ConnectionRow
            name="Twitch"
            icon={<Radio size={18} />}
            connected={signedIn}
            reveal={reveal}
            onReveal={onReveal}
            description={
              twitch.connecting
                ? 'Connecting...'
                : signedIn
                  ? `Connected as ${userName}`
                  : twitchUnreachable
                    ? TWITCH_UNREACHABLE
                    : twitch.error || 'Not connected'
            }
            // The saved sign-in is kept and tried again: a new sign-in is not what it needs.
            retrying={!twitch.connecting && twitchUnreachable}
            disconnectable={twitchUnreachable}
            onConfigure={s.signIn}
            onDisconnect={s.signOut}
          />
          <ConnectionRow
            name="Twitch Bot Account"
            icon={<Bot size={18} />}
            connected={botAccount.connected}
            reveal={reveal}
            onReveal={onReveal}
            description={
              bot.connecting
                ? 'Connecting...'
                : botAccount.connected
                  ? `Messages sent as ${botAccount.user_name ?? ''}`
                  : 'Not configured - messages sent as broadcaster'
            }
            hint={
              botAccount.connected
                ? undefined
                : 'To use a separate bot account, log out of Twitch in your browser first, then log in with your bot account before clicking Connect.'
            }
            label={botAccount.connected ? 'Change' : 'Connect'}
            onConfigure={s.botSignIn}
            onDisconnect={s.botSignOut}
          />
          <ConnectionRow
            name="Philips Hue"
            icon={<Lightbulb size={18} />}
            connected={hue.connected}
            reveal={reveal}
            onReveal={onReveal}
            description={hue.connected ? `Connected to ${hueIp}` : 'Not connected'}
            sensitive={hueIp || undefined}
            label={hue.connected ? 'Open' : 'Connect'}
            onConfigure={() => navigate('/lights')}
            onDisconnect={s.disconnectHue}
          />
          <ConnectionRow
            name="YouTube Live"
            icon={<Play size={18} />}
            connected={youtube.connected}
            failing={!s.youtube.connecting && youtube.connected && !youtubeLive(youtube)}
            reveal={reveal}
            onReveal={onReveal}
            description={youtubeLine(s.youtube, youtube)}
            label={youtubeConfigureLabel(s.youtube, youtube.connected)}
            onConfigure={() => s.setYouTubeDialog(true)}
            onDisconnect={s.disconnectYouTube}
          />
          <ConnectionRow
            name="Spotify"
            icon={<Music size={18} />}
            connected={spotifyAccount.connected}
            reveal={reveal}
            onReveal={onReveal}
            description={spotifyLine(spotify, spotifyAccount)}
            disconnectable={isUnanswered(spotifyAccount)}
            label={
              spotify.busy ? 'Connecting...' : spotifyAccount.connected || isUnanswered(spotifyAccount) ? 'Reconnect' : 'Connect'
            }
            onConfigure={s.connectSpotify}
            onDisconnect={s.disconnectSpotify}
          />
        </>
      )}
    </Card>
  );
}
