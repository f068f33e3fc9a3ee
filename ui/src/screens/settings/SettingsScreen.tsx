import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Bot, Eye, EyeOff, Lightbulb, Music, Play, Radio, Tv } from 'lucide-react';
import { invoke, listen } from '../../bridge';
import { useOBSStore } from '../../stores/obsStore';
import { useSettingsStore, type PageSettings } from '../../stores/settings';
import { followDownload, PROGRESS_EVENT, type DownloadEvent, type DownloadProgress, type OfferedUpdate } from '../../startup/updater';
import { botName, restoreSettingsScreen, type BotAuth, type TwitchAuth } from './restore';
import {
  captureKeys, delayClock, delayText, downloadPercent, hotkeyFromKeys, maskText, nextReveal, REVEAL_ARM_MS,
  revealTooltip, updateLine, type RevealState,
} from './rules';

// The issue tracker behind "Report a Bug"; a build can point it elsewhere.
const ISSUE_TRACKER_URL: string =
  (import.meta as { env?: Record<string, string | undefined> }).env?.VITE_ISSUE_TRACKER_URL ??
  'https://github.com/corvuline/corvuline/issues';

interface RowProps {
  name: string;
  icon: ReactNode;
  connected: boolean;
  description: string;
  sensitive?: string;
  hint?: string;
  label?: string;
  reveal: RevealState;
  onReveal(): void;
  onConfigure?(): void;
  onDisconnect?(): void;
}

function ConnectionRow(p: RowProps) {
  const shown = p.sensitive && p.reveal !== 'revealed' ? p.description.replace(p.sensitive, maskText(p.sensitive)) : p.description;
  return (
    <div className="settings-row connection-row" data-row={p.name} data-connected={p.connected}>
      <div className={`row-icon${p.connected ? ' row-icon-on' : ''}`}>{p.icon}</div>
      <div className="row-text">
        <div className="row-name">{p.name}</div>
        <div className={`row-description${p.connected ? ' row-description-on' : ''}`}>{shown}</div>
        {p.hint && <div className="row-hint">💡 {p.hint}</div>}
      </div>
      <div className="row-actions">
        {p.sensitive && p.connected && (
          <button className="btn btn-icon reveal-button" title={revealTooltip(p.reveal)} onClick={p.onReveal}>
            {p.reveal === 'revealed' ? <EyeOff size={16} /> : <Eye size={16} color={p.reveal === 'armed' ? '#ef4444' : undefined} />}
          </button>
        )}
        {p.connected && p.onDisconnect && (
          <button className="btn" onClick={p.onDisconnect}>Disconnect</button>
        )}
        <button className="btn btn-primary configure-button" onClick={p.onConfigure}>
          {p.label ?? (p.connected ? 'Configure' : 'Connect')}
        </button>
      </div>
    </div>
  );
}

function Toggle({ label, line, value, onChange }: { label: string; line: string; value: boolean; onChange(v: boolean): void }) {
  return (
    <div className="settings-row" data-toggle={label}>
      <div className="row-text">
        <div className="row-name">{label}</div>
        <div className="row-description">{line}</div>
      </div>
      <input type="checkbox" role="switch" aria-label={label} checked={value} onChange={(e) => onChange(e.target.checked)} />
    </div>
  );
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="card settings-card" data-card={title}>
      <h2 className="settings-card-title">{title}</h2>
      {children}
    </section>
  );
}

function HotkeyCard({ hotkey, setHotkey }: { hotkey: string; setHotkey(text: string): void }) {
  const [capturing, setCapturing] = useState(false);
  const [keys, setKeys] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const stop = () => {
    setCapturing(false);
    setKeys([]);
  };
  const shown = capturing ? (keys.length ? keys.join('+') : 'Press keys...') : hotkey || 'Click to set';
  return (
    <Card title="Keyboard Shortcuts">
      <div className="settings-row" data-row="Focus Mode">
        <div className="row-text">
          <div className="row-name">Focus Mode</div>
        </div>
        <button
          className={`hotkey-box${capturing ? ' hotkey-box-capturing' : ''}`}
          onClick={() => setCapturing(true)}
          onBlur={stop}
          onKeyDown={(e) => {
            if (!capturing) return;
            e.preventDefault();
            e.stopPropagation();
            setKeys(captureKeys(e));
          }}
          onKeyUp={(e) => {
            if (!capturing) return;
            e.preventDefault();
            e.stopPropagation();
            const text = hotkeyFromKeys(keys);
            if (text === null) return;
            const previous = hotkey;
            setHotkey(text);
            setError(null);
            stop();
            invoke<null>('set_focus_mode_hotkey', { hotkey: text }).catch((err) => {
              console.error('Failed to set focus mode hotkey:', err);
              setHotkey(previous);
              setError(String(err));
            });
          }}
        >
          {shown}
        </button>
      </div>
      {error && <div className="row-error">{error}</div>}
    </Card>
  );
}

export default function SettingsScreen() {
  const loadSettings = useSettingsStore((s) => s.loadSettings);
  const settings = useSettingsStore((s) => s.settings);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const obs = useOBSStore();

  const [loading, setLoading] = useState(true);
  const [twitch, setTwitch] = useState({ connected: false, connecting: false, userName: '', type: '', error: '' });
  const [bot, setBot] = useState({ connected: false, connecting: false, userName: '' });
  const [delay, setDelay] = useState(0);
  const [savingDelay, setSavingDelay] = useState(false);
  const [version, setVersion] = useState('1.0.0');
  const [update, setUpdate] = useState<{ checking: boolean; offered: OfferedUpdate | null; upToDate: boolean; percent: number | null }>({
    checking: false, offered: null, upToDate: false, percent: null,
  });
  const [reveal, setReveal] = useState<RevealState>('hidden');
  const armTimer = useRef<ReturnType<typeof setTimeout>>();
  const [hotkey, setHotkey] = useState('');
  const [hue, setHue] = useState({ connected: false, ip: '' });
  const [youtube, setYoutube] = useState(false);
  const [spotify, setSpotify] = useState(false);
  const [obsDialog, setObsDialog] = useState(false);
  const [obsForm, setObsForm] = useState({ host: 'localhost', port: '4455', password: '' });
  const [obsBusy, setObsBusy] = useState(false);
  const [obsError, setObsError] = useState('');

  useEffect(() => {
    let live = true;
    void loadSettings();
    invoke<string>('get_app_version').then((v) => live && setVersion(v), () => {});
    void restoreSettingsScreen(invoke, {
      twitch: (a: TwitchAuth) => live && setTwitch((t) => ({ ...t, connected: true, userName: a.user_name ?? '', type: a.broadcaster_type ?? '' })),
      delay: (s) => live && setDelay(s),
      bot: (name) => live && setBot((b) => ({ ...b, connected: true, userName: name })),
      obsForm: (c) => {
        if (!live) return;
        setObsForm({ host: c.host, port: String(c.port), password: c.password ?? '' });
        // The saved settings are what the start-up restore connected with.
        useOBSStore.setState({ host: c.host, port: c.port });
      },
      hue: (connected, ip) => live && setHue({ connected, ip: ip ?? '' }),
      youtube: (c) => live && setYoutube(c),
      hotkey: (h) => live && setHotkey(h),
      spotify: (c) => live && setSpotify(c),
      done: () => live && setLoading(false),
    });
    return () => {
      live = false;
      clearTimeout(armTimer.current);
    };
  }, [loadSettings]);

  // The card lists the audio sources while OBS is connected.
  useEffect(() => {
    if (!obs.connected) return;
    invoke<unknown[]>('get_inputs').then(
      (inputs) => useOBSStore.setState({ sources: Array.isArray(inputs) ? inputs : [] }),
      () => console.error('Could not fetch OBS inputs'),
    );
  }, [obs.connected]);

  const onReveal = () => {
    clearTimeout(armTimer.current);
    const next = nextReveal(reveal);
    setReveal(next);
    if (next === 'armed') armTimer.current = setTimeout(() => setReveal((r) => (r === 'armed' ? 'hidden' : r)), REVEAL_ARM_MS);
  };

  const signIn = async () => {
    setTwitch((t) => ({ ...t, connecting: true, error: '' }));
    try {
      const auth = await invoke<TwitchAuth>('connect_twitch');
      setTwitch((t) => ({ ...t, connected: true, userName: auth.user_name ?? '', type: auth.broadcaster_type ?? '' }));
      try {
        await invoke('connect_twitch_chat');
        console.log('✅ Twitch chat connected after auth');
      } catch (err) {
        console.warn('⚠️ Twitch auth succeeded but chat connection failed:', err);
      }
    } catch (err) {
      console.error('Twitch connect error:', err);
      setTwitch((t) => ({ ...t, error: String(err) }));
    } finally {
      setTwitch((t) => ({ ...t, connecting: false }));
    }
  };
  const signOut = async () => {
    try {
      await invoke('disconnect_twitch');
      setTwitch((t) => ({ ...t, connected: false, userName: '', type: '' }));
    } catch (err) {
      console.error('Failed to disconnect Twitch:', err);
    }
  };
  const botSignIn = async () => {
    setBot((b) => ({ ...b, connecting: true }));
    try {
      const auth = await invoke<BotAuth>('connect_twitch_bot');
      if (auth?.connected) {
        setBot((b) => ({ ...b, connected: true, userName: botName(auth) }));
        await invoke('reconnect_chat_sender_with_bot');
        console.log('✅ Bot account connected, chat sender updated');
      }
    } catch (err) {
      console.error('Bot connect error:', err);
    } finally {
      setBot((b) => ({ ...b, connecting: false }));
    }
  };
  const botSignOut = async () => {
    try {
      await invoke('disconnect_twitch_bot');
      setBot((b) => ({ ...b, connected: false, userName: '' }));
      await invoke('reconnect_chat_sender_with_bot');
      console.log('✅ Bot account disconnected, chat sender reverted to main account');
    } catch (err) {
      console.error('Failed to disconnect bot:', err);
    }
  };
  const saveDelay = async () => {
    setSavingDelay(true);
    try {
      await invoke('set_divede_delay', { delaySeconds: delay });
    } catch (err) {
      console.error('Failed to set stream delay:', err);
    } finally {
      setSavingDelay(false);
    }
  };
  const connectObs = async () => {
    setObsBusy(true);
    setObsError('');
    const port = parseInt(obsForm.port, 10);
    try {
      await invoke('connect_obs', { config: { host: obsForm.host, port, password: obsForm.password || null } });
      useOBSStore.setState({ connected: true, host: obsForm.host, port, password: obsForm.password });
      setObsDialog(false);
    } catch (err) {
      setObsError(`Connection failed: ${String(err)}`);
    } finally {
      setObsBusy(false);
    }
  };
  const disconnectObs = async () => {
    try {
      await invoke('disconnect_obs');
    } catch (err) {
      console.error('Failed to disconnect:', err);
    }
    useOBSStore.setState({ connected: false, sources: [] });
  };
  const checkUpdate = async () => {
    setUpdate((u) => ({ ...u, checking: true }));
    let offered: OfferedUpdate | null = null;
    try {
      offered = await invoke<OfferedUpdate | null>('plugin:updater|check');
    } catch (err) {
      console.warn('[Updater] Check failed:', err);
    }
    setUpdate((u) => ({ ...u, checking: false, offered, upToDate: !offered }));
  };
  const installUpdate = async () => {
    let progress: DownloadProgress = { total: null, downloaded: 0, finished: false };
    setUpdate((u) => ({ ...u, percent: 0 }));
    const unlisten = await listen<DownloadEvent>(PROGRESS_EVENT, ({ payload }) => {
      progress = followDownload(progress, payload);
      setUpdate((u) => ({ ...u, percent: downloadPercent(progress.downloaded, progress.total) }));
    });
    try {
      await invoke('plugin:updater|download_and_install');
      await invoke('plugin:process|restart');
    } catch (err) {
      console.error('Update install failed:', err);
      setUpdate((u) => ({ ...u, percent: null }));
    } finally {
      unlisten();
    }
  };

  const obsAddress = `${obs.host}:${obs.port}`;
  const set = <K extends keyof PageSettings>(k: K) => (v: PageSettings[K]) => setSetting(k, v);
  const busy = update.checking || update.percent !== null;

  return (
    <div className="settings-screen" data-screen="/settings">
      <header className="screen-header">
        <h1 className="screen-title">Settings</h1>
        <p className="screen-subtitle">Configure your Corvuline preferences</p>
      </header>
      <div className="settings-columns">
        <div className="settings-column">
          <Card title="Connections">
            {loading ? (
              <p className="settings-loading">Loading connections...</p>
            ) : (
              <>
                <ConnectionRow
                  name="OBS Studio" icon={<Tv size={18} />} connected={obs.connected} reveal={reveal} onReveal={onReveal}
                  description={obs.connected ? `Connected to ${obsAddress}` : 'Not connected'} sensitive={obsAddress}
                  onConfigure={() => setObsDialog(true)} onDisconnect={disconnectObs}
                />
                <ConnectionRow
                  name="Twitch" icon={<Radio size={18} />} connected={twitch.connected} reveal={reveal} onReveal={onReveal}
                  description={twitch.connecting ? 'Connecting...' : twitch.connected ? `Connected as ${twitch.userName}` : twitch.error || 'Not connected'}
                  onConfigure={signIn} onDisconnect={signOut}
                />
                <ConnectionRow
                  name="Twitch Bot Account" icon={<Bot size={18} />} connected={bot.connected} reveal={reveal} onReveal={onReveal}
                  description={bot.connecting ? 'Connecting...' : bot.connected ? `Messages sent as ${bot.userName}` : 'Not configured - messages sent as broadcaster'}
                  hint={bot.connected ? undefined : 'To use a separate bot account, log out of Twitch in your browser first, then log in with your bot account before clicking Connect.'}
                  label={bot.connected ? 'Change' : 'Connect'} onConfigure={botSignIn} onDisconnect={botSignOut}
                />
                <ConnectionRow
                  name="Philips Hue" icon={<Lightbulb size={18} />} connected={hue.connected} reveal={reveal} onReveal={onReveal}
                  description={hue.connected ? `Connected to ${hue.ip}` : 'Not connected'} sensitive={hue.ip || undefined}
                />
                <ConnectionRow name="YouTube Live" icon={<Play size={18} />} connected={youtube} reveal={reveal} onReveal={onReveal}
                  description={youtube ? 'Connected' : 'Not connected'} />
                <ConnectionRow name="Spotify" icon={<Music size={18} />} connected={spotify} reveal={reveal} onReveal={onReveal}
                  description={spotify ? 'Connected' : 'Not connected'} />
              </>
            )}
          </Card>
          {twitch.connected && twitch.type === 'partner' && (
            <Card title="Divede Delay">
              <div className="settings-row" data-row="Broadcast Delay">
                <div className="row-text">
                  <div className="row-name">Broadcast Delay</div>
                  <div className="row-description">{delayText(delay)}</div>
                </div>
                <input
                  type="range" min={0} max={900} step={15} value={delay} aria-label="Broadcast Delay"
                  onChange={(e) => setDelay(Number(e.target.value))} onMouseUp={saveDelay}
                />
                <span className="delay-clock">{savingDelay ? 'Saving...' : delayClock(delay)}</span>
              </div>
              <p className="row-note">Delay your broadcast up to 15 minutes. Only available for Twitch Partners.</p>
            </Card>
          )}
          <HotkeyCard hotkey={hotkey} setHotkey={setHotkey} />
          <Card title="Appearance">
            <Toggle label="Dark Mode" line="Use dark theme (recommended)" value={settings.darkMode} onChange={set('darkMode')} />
            <Toggle label="Reduce Animations" line="Minimize motion effects" value={settings.reduceAnimations} onChange={set('reduceAnimations')} />
          </Card>
          <Card title="General">
            <Toggle label="Launch at Login" line="Start when macOS boots" value={settings.launchAtLogin} onChange={set('launchAtLogin')} />
            <Toggle label="Auto-start Replay Buffer" line="Enable Replay Buffer when OBS connects" value={settings.autoStartReplayBuffer} onChange={set('autoStartReplayBuffer')} />
            <div className="settings-row" data-row="Check for Updates">
              <div className="row-text">
                <div className="row-name">Check for Updates</div>
                <div className="row-description">
                  {updateLine({ version, offered: update.offered?.version ?? null, upToDate: update.upToDate, percent: update.percent })}
                </div>
              </div>
              <button className={`btn${update.offered ? ' btn-primary' : ''}`} disabled={busy} aria-busy={busy}
                onClick={update.offered ? installUpdate : checkUpdate}>
                {update.offered ? 'Install & Restart' : 'Check'}
              </button>
            </div>
            <div className="settings-row" data-row="Report a Bug">
              <div className="row-text">
                <div className="row-name">Report a Bug</div>
                <div className="row-description">Help us improve Corvuline</div>
              </div>
              <button className="btn" onClick={() => invoke('open_url', { url: ISSUE_TRACKER_URL }).catch((err) => console.error('Failed to open URL:', err))}>
                Open
              </button>
            </div>
          </Card>
        </div>
        <div className="settings-column">
          <section className="card settings-card" data-card="Push-to-Talk / Audio Duck">
            <h2 className="settings-card-title">Push-to-Talk / Audio Duck</h2>
            <Toggle label="Enable Global PTT" line="Hold hotkey to unmute mic and duck audio" value={settings.globalPttEnabled} onChange={set('globalPttEnabled')} />
          </section>
          <section className="card settings-card" data-card="Whisper Model">
            <h2 className="settings-card-title">Whisper Model</h2>
          </section>
          <Card title="Divede Resolution">
            <div className="settings-row">
              <div className="row-text">
                <div className="row-name">Output Resolution</div>
                <div className="row-description">For browser source overlays</div>
              </div>
              <select aria-label="Output Resolution" value={settings.divedeResolution} onChange={(e) => setSetting('divedeResolution', e.target.value)}>
                <option value="1920x1080">1920 × 1080 (1080p)</option>
                <option value="1280x720">1280 × 720 (720p)</option>
                <option value="2560x1440">2560 × 1440 (1440p)</option>
                <option value="custom">Custom</option>
              </select>
            </div>
            {settings.divedeResolution === 'custom' && (
              <div className="settings-row">
                <input type="number" aria-label="Width" value={settings.customResolutionWidth}
                  onChange={(e) => setSetting('customResolutionWidth', Number(e.target.value) || 1920)} />
                <input type="number" aria-label="Height" value={settings.customResolutionHeight}
                  onChange={(e) => setSetting('customResolutionHeight', Number(e.target.value) || 1080)} />
              </div>
            )}
          </Card>
        </div>
      </div>
      <Card title="Coming Soon">
        <div className="coming-soon">
          <div className="coming-soon-tile"><span className="badge">COMING SOON</span><h3>Multi-Divede Support</h3>
            <p>Divede to Twitch, YouTube, and more simultaneously with unified chat and analytics.</p></div>
          <div className="coming-soon-tile"><span className="badge">COMING SOON</span><h3>Donation Alerts</h3>
            <p>Integrate with Divedelabs, DivedeElements, and Ko-fi for beautiful donation alerts.</p></div>
        </div>
      </Card>
      {obsDialog && (
        <div className="dialog-backdrop">
          <div className="card dialog" role="dialog" aria-label="OBS Studio">
            <h2>OBS Studio</h2>
            <p className="row-description">Configure WebSocket connection</p>
            <label>Host<input placeholder="localhost" value={obsForm.host} onChange={(e) => setObsForm({ ...obsForm, host: e.target.value })} /></label>
            <small>Usually localhost for local OBS</small>
            <label>Port<input placeholder="4455" value={obsForm.port} onChange={(e) => setObsForm({ ...obsForm, port: e.target.value })} /></label>
            <small>Default OBS WebSocket port is 4455</small>
            <label>Password<input type="password" placeholder="Enter password" value={obsForm.password} onChange={(e) => setObsForm({ ...obsForm, password: e.target.value })} /></label>
            <small>Leave empty if authentication is disabled</small>
            {obsError && <div className="row-error">{obsError}</div>}
            <div className="dialog-buttons">
              <button className="btn" onClick={() => setObsDialog(false)}>Cancel</button>
              <button className="btn btn-primary" disabled={obsBusy} onClick={connectObs}>{obsBusy ? 'Connecting...' : 'Connect'}</button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
