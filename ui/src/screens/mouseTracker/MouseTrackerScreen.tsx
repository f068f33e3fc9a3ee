// The Mouse Tracker screen: picks the OBS scene and display capture to zoom, starts and stops
// following the mouse, and edits the zoom settings. Tracking lasts only while the screen is shown.
import { useEffect, useRef, useState } from 'react';
import { MousePointer2, Play, Settings, Square } from 'lucide-react';
import * as api from '../../api/mouseTracker';
import { DEFAULT_MOUSE_TRACKER_SETTINGS, type MouseTrackerSettings } from '../../api/mouseTracker';
import { getSceneItems, getScenes } from '../../api/obs';
import { useOBSStore } from '../../stores/obsStore';
import { ZOOM_LEVELS, canvasEntry, sourcePixelsPerPoint, sourceSize } from './rules';
import './mouseTracker.css';

const FACTOR = sourcePixelsPerPoint(typeof navigator !== 'undefined' ? navigator.platform : '');

export default function MouseTrackerScreen() {
  const connected = useOBSStore((s) => s.connected);
  const [settings, setSettings] = useState<MouseTrackerSettings>(DEFAULT_MOUSE_TRACKER_SETTINGS);
  const [scenes, setScenes] = useState<string[]>([]);
  const [scene, setScene] = useState('');
  const [sources, setSources] = useState<string[]>([]);
  const [source, setSource] = useState('');
  const [itemId, setItemId] = useState<number | null>(null);
  const [tracking, setTracking] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  // The latest choice: answers to an earlier one are dropped.
  const choice = useRef({ scene: '', source: '' });

  useEffect(() => {
    api.getMouseTrackerUrl().catch((e) => console.error('Failed to initialize mouse tracker server:', e));
    api
      .getMouseTrackerSettings()
      .then(setSettings)
      .catch((e) => console.error('Failed to get settings:', e));
    return () => void api.stopMouseTracking().catch(() => {});
  }, []);

  useEffect(() => {
    if (!connected) return;
    getScenes()
      .then((list) => setScenes(list.map((s) => s.name)))
      .catch((e) => console.error('Failed to get scenes:', e));
  }, [connected]);

  const chooseScene = (name: string) => {
    choice.current = { scene: name, source: '' };
    setScene(name);
    setSource('');
    setItemId(null);
    setSources([]);
    if (!connected || !name) return;
    getSceneItems(name)
      .then((items) => choice.current.scene === name && setSources(items))
      .catch(() => {});
  };

  const chooseSource = (name: string) => {
    choice.current = { scene, source: name };
    setSource(name);
    setItemId(null);
    if (!connected || !name) return;
    api
      .getSceneItemId(scene, name)
      .then((id) => choice.current.scene === scene && choice.current.source === name && setItemId(id))
      .catch(() => {});
  };

  const update = (change: Partial<MouseTrackerSettings>) => {
    const next = { ...settings, ...change };
    setSettings(next);
    api.saveMouseTrackerSettings(next).catch((e) => console.error('Failed to save settings:', e));
  };

  const start = async () => {
    if (itemId === null) return;
    try {
      const transform = await api.getSceneItemTransform(scene, itemId);
      const size = sourceSize(transform, settings, FACTOR);
      await api.startMouseTracking(scene, itemId, size.width, size.height);
      setTracking(true);
    } catch (e) {
      console.error('Failed to start tracking:', e);
    }
  };

  const stop = () => {
    setTracking(false);
    api.stopMouseTracking().catch((e) => console.error('Failed to stop tracking:', e));
  };

  const ready = connected && scene !== '' && source !== '' && itemId !== null;
  const zoom = settings.zoom_level;

  return (
    <div className="mouse-screen" data-screen="/mouse-tracker">
      <header className="screen-header mouse-header">
        <MousePointer2 size={20} />
        <h1 className="screen-title">Mouse Tracker</h1>
        {tracking && <span className="mouse-badge">TRACKING</span>}
        <button type="button" className="btn" onClick={() => setAdvanced(true)}>
          <Settings size={14} /> Advanced
        </button>
      </header>

      <section className="card">
        <div className="mouse-box-head">
          <h2>OBS Source Control</h2>
          <span className={connected ? 'mouse-connected' : 'mouse-disconnected'} data-testid="obs-state">
            {connected ? 'Connected' : 'Not Connected'}
          </span>
        </div>
        {connected ? (
          <div className="mouse-controls">
            <label>
              Scene
              <select value={scene} onChange={(e) => chooseScene(e.target.value)} data-testid="scene-select">
                <option value="">Select scene...</option>
                {scenes.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Display Capture Source
              <select value={source} disabled={!scene} onChange={(e) => chooseSource(e.target.value)} data-testid="source-select">
                <option value="">Select source...</option>
                {sources.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            <button
              type="button"
              className="btn btn-primary"
              disabled={!ready}
              onClick={tracking ? stop : () => void start()}
              data-testid="tracking-button"
            >
              {tracking ? <Square size={14} /> : <Play size={14} />}
              {tracking ? ' Stop' : ' Start'}
            </button>
          </div>
        ) : (
          <p>Connect to OBS in the OBS Studio page to enable mouse tracking.</p>
        )}
        {tracking && <p data-testid="tracking-line">Tracking Active | Zoom: {zoom}x</p>}
      </section>

      <div className="mouse-panels">
        <section className="card mouse-panel">
          <h2>Preview</h2>
          <div className="mouse-preview" style={{ borderRadius: settings.border_radius }}>
            <div className="mouse-grid" style={{ transform: `scale(${zoom})` }} />
            {/* In a corner, at its normal size: the ring keeps the centre. */}
            <span className="mouse-zoom-label">Zoom: {zoom}x</span>
            {settings.show_cursor && (
              <div
                className="mouse-ring"
                style={{
                  width: settings.cursor_size,
                  height: settings.cursor_size,
                  border: `3px solid ${settings.cursor_color}`,
                  boxShadow: `0 0 20px ${settings.cursor_color}80`,
                }}
              >
                <span className="mouse-ring-dot" />
              </div>
            )}
          </div>
        </section>

        <section className="card mouse-panel">
          <h2>Zoom Settings</h2>
          <div>Zoom Level</div>
          <div className="mouse-zooms">
            {ZOOM_LEVELS.map((level) => (
              <button
                key={level}
                type="button"
                className={`btn${zoom === level ? ' btn-primary' : ''}`}
                aria-pressed={zoom === level}
                onClick={() => update({ zoom_level: level })}
              >
                {level}x
              </button>
            ))}
          </div>
          <label className="mouse-check">
            <input
              type="checkbox"
              checked={settings.smooth_follow}
              onChange={(e) => update({ smooth_follow: e.target.checked })}
            />
            Smooth Camera Follow
          </label>
          <p className="mouse-hint">Smoothly interpolate camera movement</p>
          {settings.smooth_follow && (
            <label className="mouse-speed">
              Follow Speed: {Math.round(settings.follow_speed * 100)}%
              <input
                type="range"
                min={5}
                max={50}
                step={1}
                value={Math.round(settings.follow_speed * 100)}
                onChange={(e) => update({ follow_speed: Number(e.target.value) / 100 })}
              />
              <span className="mouse-speed-labels">
                <span>Slower</span>
                <span>Faster</span>
              </span>
            </label>
          )}
        </section>
      </div>

      <section className="card">
        <h2>How to Use</h2>
        <ol className="mouse-steps">
          <li>
            Create a scene in OBS with a <strong>Display Capture</strong> source
          </li>
          <li>Select that scene and source in the controls above</li>
          <li>
            Click <strong>Start</strong> to begin mouse tracking
          </li>
          <li>The display capture will zoom and follow your mouse in real-time</li>
          <li>Optionally add the cursor overlay browser source on top for a visual indicator</li>
        </ol>
      </section>

      {advanced && (
        <div className="mouse-veil" onClick={(e) => e.target === e.currentTarget && setAdvanced(false)}>
          <div className="card mouse-dialog" role="dialog" aria-label="Advanced Settings">
            <h2>Advanced Settings</h2>
            <div>OBS Canvas Resolution</div>
            <div className="mouse-canvas">
              <input
                type="number"
                aria-label="Canvas width"
                value={settings.screen_width}
                onChange={(e) => update({ screen_width: canvasEntry(e.target.value, 1920) })}
              />
              <span>x</span>
              <input
                type="number"
                aria-label="Canvas height"
                value={settings.screen_height}
                onChange={(e) => update({ screen_height: canvasEntry(e.target.value, 1080) })}
              />
            </div>
            <p className="mouse-hint">Should match your OBS canvas/output resolution (e.g., 1920x1080).</p>
            <button type="button" className="btn btn-primary" onClick={() => setAdvanced(false)}>
              Done
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
