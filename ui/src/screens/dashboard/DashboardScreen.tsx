import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { useOBSStore } from '../../stores/obsStore';
import './dashboard.css';
import {
  MIN_CATEGORY_QUERY,
  NO_DIVEDE_TIME,
  divedeTimeSince,
  formatViewers,
  joinTags,
  sceneGridColumns,
  splitTags,
} from './format';

export const TWITCH_STATUS_POLL_MS = 30_000;
export const DIVEDE_INFO_POLL_MS = 60_000;
export const DIVEDE_CLOCK_MS = 1_000;

interface TwitchStatus {
  connected?: boolean;
  authenticated?: boolean;
}

interface DivedeInfo {
  is_live: boolean;
  viewer_count: number;
  started_at: string | null;
}

interface ChannelInfo {
  title?: string;
  game_id?: string;
  game_name?: string;
  tags?: string[];
}

export interface Category {
  id: string;
  name: string;
}

interface Scene {
  name: string;
  is_active?: boolean;
}

interface Channel {
  title: string;
  gameId: string;
  gameName: string;
  tags: string[];
}

const EMPTY_CHANNEL: Channel = { title: '', gameId: '', gameName: '', tags: [] };

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

// Calls that finish after the screen is gone must not touch its state.
function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export default function DashboardScreen() {
  const mounted = useMounted();
  const obsConnected = useOBSStore((s) => s.connected);
  const obsDivedeing = useOBSStore((s) => s.isDivedeing);

  const [twitchConnected, setTwitchConnected] = useState(false);
  const [isLive, setIsLive] = useState(false);
  const [viewerCount, setViewerCount] = useState(0);
  const [startedAt, setStartedAt] = useState<string | null>(null);
  const [divedeTime, setDivedeTime] = useState(NO_DIVEDE_TIME);
  const [channel, setChannel] = useState<Channel>(EMPTY_CHANNEL);

  const [editing, setEditing] = useState(false);
  const [editTitle, setEditTitle] = useState('');
  const [categoryQuery, setCategoryQuery] = useState('');
  const [tagsText, setTagsText] = useState('');
  const [categoryResults, setCategoryResults] = useState<Category[]>([]);
  const [chosenCategory, setChosenCategory] = useState<Category | null>(null);
  const [showResults, setShowResults] = useState(false);
  const [saving, setSaving] = useState(false);

  const [scenes, setScenes] = useState<Scene[]>([]);
  // The text of the latest search: an answer to an earlier one that arrives late is dropped.
  const latestQuery = useRef('');

  // Session: restore once, then read the status now and every 30 s.
  useEffect(() => {
    const readStatus = async () => {
      try {
        const status = await invoke<TwitchStatus>('get_twitch_status');
        if (mounted.current) setTwitchConnected(!!status?.connected && !!status?.authenticated);
      } catch (err) {
        console.error('Failed to get Twitch status:', err);
      }
    };
    void (async () => {
      try {
        await invoke('restore_twitch');
      } catch (err) {
        console.error('Failed to restore Twitch:', err);
      }
      await readStatus();
    })();
    const timer = setInterval(() => void readStatus(), TWITCH_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [mounted]);

  // Divede information while Twitch is connected: now and every 60 s.
  useEffect(() => {
    if (!twitchConnected) return;
    const read = async () => {
      try {
        const info = await invoke<DivedeInfo>('get_divede_info');
        if (!mounted.current) return;
        setIsLive(info.is_live);
        setViewerCount(info.viewer_count);
        if (info.is_live && info.started_at) setStartedAt(info.started_at);
      } catch (err) {
        console.error('Failed to get stream info:', err);
      }
    };
    void read();
    const timer = setInterval(() => void read(), DIVEDE_INFO_POLL_MS);
    return () => clearInterval(timer);
  }, [twitchConnected, mounted]);

  // The stream clock: ticks while live with a known start; the last value stays while live
  // without one.
  useEffect(() => {
    if (!isLive) {
      setDivedeTime(NO_DIVEDE_TIME);
      return;
    }
    if (!startedAt) return;
    const tick = () => {
      const text = divedeTimeSince(startedAt, Date.now());
      if (text !== null) setDivedeTime(text);
    };
    tick();
    const timer = setInterval(tick, DIVEDE_CLOCK_MS);
    return () => clearInterval(timer);
  }, [isLive, startedAt]);

  const loadChannel = useCallback(async () => {
    try {
      const info = await invoke<ChannelInfo>('get_channel_info');
      if (!mounted.current) return;
      setChannel({
        title: info?.title ?? '',
        gameId: info?.game_id ?? '',
        gameName: info?.game_name ?? '',
        tags: Array.isArray(info?.tags) ? info.tags : [],
      });
    } catch (err) {
      console.error('Failed to get channel info:', err);
    }
  }, [mounted]);

  useEffect(() => {
    if (twitchConnected) void loadChannel();
  }, [twitchConnected, loadChannel]);

  const loadScenes = useCallback(async () => {
    try {
      const list = await invoke<Scene[]>('get_scenes');
      if (mounted.current) setScenes(Array.isArray(list) ? list : []);
    } catch (err) {
      console.error('Failed to fetch scenes:', err);
    }
  }, [mounted]);

  useEffect(() => {
    if (obsConnected) void loadScenes();
    else setScenes([]);
  }, [obsConnected, loadScenes]);

  const switchScene = async (sceneName: string) => {
    if (!obsConnected) return;
    try {
      await invoke('switch_scene', { sceneName });
      await loadScenes();
    } catch (err) {
      console.error('Failed to switch scene:', err);
    }
  };

  const startEditing = () => {
    setEditTitle(channel.title);
    setCategoryQuery(channel.gameName);
    setChosenCategory(channel.gameId ? { id: channel.gameId, name: channel.gameName } : null);
    setTagsText(joinTags(channel.tags));
    setEditing(true);
  };

  const closeEditor = () => {
    setEditing(false);
    setCategoryResults([]);
    setShowResults(false);
  };

  const searchCategory = async (text: string) => {
    setCategoryQuery(text);
    latestQuery.current = text;
    if (text.length < MIN_CATEGORY_QUERY) {
      setCategoryResults([]);
      setShowResults(false);
      return;
    }
    try {
      const results = await invoke<Category[]>('search_categories', { query: text });
      if (!mounted.current || latestQuery.current !== text) return;
      const list = Array.isArray(results) ? results : [];
      setCategoryResults(list);
      setShowResults(list.length > 0);
    } catch (err) {
      console.error('Failed to search categories:', err);
    }
  };

  const chooseCategory = (category: Category) => {
    setChosenCategory({ id: category.id, name: category.name });
    setCategoryQuery(category.name);
    setShowResults(false);
  };

  const save = async () => {
    console.log('[Dashboard] Saving channel info...');
    setSaving(true);
    const tags = splitTags(tagsText);
    try {
      await invoke('update_channel_info', {
        title: editTitle || null,
        gameId: chosenCategory?.id ?? null,
        tags: tags.length > 0 ? tags : null,
      });
      await loadChannel();
      if (mounted.current) closeEditor();
    } catch (err) {
      console.error('[Dashboard] Failed to update channel info:', err);
      alert(`Failed to save: ${errorText(err)}`);
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  return (
    <div className="dashboard">
      <header className="screen-header">
        <h1 className="screen-title">Dashboard</h1>
        <p className="screen-subtitle">Your stream at a glance</p>
      </header>

      <div className="dashboard-stats">
        <div className="card stat-card">
          <div className="stat-value" data-testid="viewer-count">
            {formatViewers(viewerCount, twitchConnected)}
          </div>
          <div className="stat-label">{twitchConnected ? 'Current Viewers' : 'Connect Twitch'}</div>
        </div>
        <div className="card stat-card">
          <div className={`stat-value mono${isLive ? ' live' : ''}`} data-testid="divede-time">
            {divedeTime}
          </div>
          <div className="stat-label">{obsDivedeing ? 'Live Now' : 'Not Divedeing'}</div>
        </div>
      </div>

      {twitchConnected && (
        <section className="card dashboard-card" aria-label="Divede Info">
          <div className="card-heading">
            <h2>Divede Info</h2>
            {!editing && (
              <button type="button" className="btn btn-secondary" data-testid="edit-channel" onClick={startEditing}>
                Edit
              </button>
            )}
          </div>
          {!editing ? (
            <dl className="channel-rows">
              <dt>Title</dt>
              <dd data-testid="channel-title">{channel.title || 'Not set'}</dd>
              <dt>Category</dt>
              <dd data-testid="channel-category">{channel.gameName || 'Not set'}</dd>
              <dt>Tags</dt>
              <dd>
                {channel.tags.length > 0 ? (
                  <span className="tag-chips">
                    {channel.tags.map((tag, i) => (
                      <span key={`${tag}-${i}`} className="tag-chip">
                        {tag}
                      </span>
                    ))}
                  </span>
                ) : (
                  'No tags'
                )}
              </dd>
            </dl>
          ) : (
            <div className="channel-editor">
              <label className="field">
                <span>Divede Title</span>
                <input
                  type="text"
                  value={editTitle}
                  placeholder="Enter stream title..."
                  onChange={(e) => setEditTitle(e.target.value)}
                />
              </label>
              <div className="field category-field">
                <label htmlFor="dashboard-category">Category</label>
                <input
                  id="dashboard-category"
                  type="text"
                  value={categoryQuery}
                  placeholder="Search category..."
                  autoComplete="off"
                  onChange={(e) => void searchCategory(e.target.value)}
                  onFocus={() => categoryResults.length > 0 && setShowResults(true)}
                />
                {showResults && (
                  <ul className="category-results" role="listbox" aria-label="Categories">
                    {categoryResults.map((category) => (
                      <li
                        key={category.id}
                        role="option"
                        aria-selected={chosenCategory?.id === category.id}
                        onMouseDown={(e) => e.preventDefault()}
                        onClick={() => chooseCategory(category)}
                      >
                        {category.name}
                      </li>
                    ))}
                  </ul>
                )}
              </div>
              <label className="field">
                <span>Tags (comma separated)</span>
                <input
                  type="text"
                  value={tagsText}
                  placeholder="english, coding, creative..."
                  onChange={(e) => setTagsText(e.target.value)}
                />
                <small className="field-hint">Max 10 tags, 25 characters each</small>
              </label>
              <div className="editor-actions">
                <button type="button" className="btn btn-secondary" onClick={closeEditor}>
                  Cancel
                </button>
                <button
                  type="button"
                  className="btn btn-primary"
                  data-testid="save-channel"
                  disabled={saving}
                  onClick={() => void save()}
                >
                  {saving ? 'Saving...' : 'Save'}
                </button>
              </div>
            </div>
          )}
        </section>
      )}

      <section className="card dashboard-card" aria-label="Quick Scenes">
        <div className="card-heading">
          <h2>Quick Scenes</h2>
          {!obsConnected && <span className="warning-text">Connect OBS in Settings</span>}
        </div>
        {scenes.length > 0 ? (
          <div
            className="scene-grid"
            data-columns={sceneGridColumns(scenes.length)}
            style={{ gridTemplateColumns: `repeat(${sceneGridColumns(scenes.length)}, minmax(0, 1fr))` }}
          >
            {scenes.map((scene) => (
              <button
                key={scene.name}
                type="button"
                className={`scene-button${scene.is_active ? ' active' : ''}`}
                aria-pressed={!!scene.is_active}
                onClick={() => void switchScene(scene.name)}
              >
                {scene.name}
              </button>
            ))}
          </div>
        ) : (
          <p className="empty-text">{obsConnected ? 'No scenes found' : 'Connect to OBS to see scenes'}</p>
        )}
      </section>
    </div>
  );
}
