// The OBS screen's audio mixer: one strip per input with a level meter, a fader, a decibel field
// and a mute button, filtered by scene.
import { useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type WheelEvent } from 'react';
import { invoke } from '../../bridge';
import {
  CHANNEL_COLOURS,
  SEGMENT_COUNT,
  TARGET_MARKS,
  channelLabel,
  dbBadge,
  gainForVolume,
  parseDbText,
  segmentColour,
  segmentLit,
  visibleEntries,
  volumeAt,
  type MixerEntry,
} from './mixer';

interface MixerProps {
  entries: MixerEntry[];
  scenes: string[];
  filterScene: string | null;
  sceneItems: Record<string, string[] | undefined>;
  onFilter(scene: string | null): void;
  onChange(name: string, change: Partial<MixerEntry>): void;
}

export default function AudioMixer({ entries, scenes, filterScene, sceneItems, onFilter, onChange }: MixerProps) {
  const row = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; scroll: number } | null>(null);
  const shown = visibleEntries(entries, filterScene, sceneItems);

  const onWheel = (e: WheelEvent<HTMLDivElement>) => {
    if (row.current) row.current.scrollLeft += e.deltaY + e.deltaX;
  };
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 1 || !row.current) return;
    e.preventDefault();
    drag.current = { x: e.clientX, scroll: row.current.scrollLeft };
  };
  const onMouseMove = (e: MouseEvent<HTMLDivElement>) => {
    if (!drag.current || !row.current) return;
    row.current.scrollLeft = drag.current.scroll - (e.clientX - drag.current.x) * 1.5;
  };
  const endDrag = () => {
    drag.current = null;
  };

  return (
    <section className="card obs-card obs-mixer" data-testid="obs-mixer">
      <header className="obs-card-header">
        <h2 className="obs-card-title">
          Audio Mixer{filterScene ? <span className="obs-mixer-scene"> — {filterScene}</span> : null}
        </h2>
        <div className="obs-mixer-legend">
          <span>Target:</span>
          <span style={{ color: CHANNEL_COLOURS.mic }}>Mic -5dB</span>
          <span style={{ color: CHANNEL_COLOURS.desktop }}>Audio -15dB</span>
        </div>
        <div className="obs-mixer-filter" role="group" aria-label="Filter">
          <span>Filter</span>
          <button type="button" className={filterScene === null ? 'obs-chip active' : 'obs-chip'} onClick={() => onFilter(null)}>
            All
          </button>
          {scenes.map((scene) => (
            <button
              key={scene}
              type="button"
              className={filterScene === scene ? 'obs-chip active' : 'obs-chip'}
              onClick={() => onFilter(scene)}
            >
              {scene}
            </button>
          ))}
        </div>
      </header>
      {entries.length === 0 ? (
        <p className="obs-empty">No audio sources found</p>
      ) : (
        <div
          className="obs-strips"
          ref={row}
          onWheel={onWheel}
          onMouseDown={onMouseDown}
          onMouseMove={onMouseMove}
          onMouseUp={endDrag}
          onMouseLeave={endDrag}
        >
          {shown.map((entry) => (
            <ChannelStrip key={entry.name} entry={entry} onChange={(change) => onChange(entry.name, change)} />
          ))}
        </div>
      )}
    </section>
  );
}

function ChannelStrip({ entry, onChange }: { entry: MixerEntry; onChange(change: Partial<MixerEntry>): void }) {
  const colour = CHANNEL_COLOURS[entry.type];
  const badge = dbBadge(entry);
  const mark = TARGET_MARKS[entry.type];
  const track = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const lastSent = useRef<number | null>(null);
  const [editing, setEditingState] = useState<string | null>(null);
  // Read by the handlers, so that a blur after Escape or Enter sees the field already closed.
  const editingRef = useRef<string | null>(null);
  const committing = useRef(false);
  const setEditing = (text: string | null) => {
    editingRef.current = text;
    setEditingState(text);
  };

  const setVolume = (clientY: number) => {
    const el = track.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    const volume = volumeAt(clientY - rect.top, rect.height);
    if (volume === lastSent.current) return;
    lastSent.current = volume;
    invoke<number>('set_input_volume', { inputName: entry.name, volume })
      .then(() => onChange({ volume, gain: gainForVolume(volume) }))
      .catch((e) => console.error('Failed to set volume:', e));
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (entry.muted || e.button !== 0) return;
    dragging.current = true;
    lastSent.current = null;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setVolume(e.clientY);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging.current) setVolume(e.clientY);
  };
  const onPointerUp = () => {
    dragging.current = false;
  };

  const commitDb = async () => {
    const text = editingRef.current;
    if (text === null || committing.current) return;
    const value = parseDbText(text);
    if (value === null) {
      setEditing(null);
      return;
    }
    committing.current = true;
    try {
      await invoke<number>('set_input_volume_db', { inputName: entry.name, volumeDb: value });
      onChange({ gain: Math.round(value) });
      setEditing(null);
    } catch (e) {
      console.error('Failed to set volume dB:', e);
    } finally {
      committing.current = false;
    }
  };
  const onDbKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') void commitDb();
    if (e.key === 'Escape') setEditing(null);
  };

  const toggleMute = async () => {
    try {
      await invoke<boolean>('set_input_mute', { inputName: entry.name, muted: !entry.muted });
      onChange({ muted: !entry.muted });
    } catch (e) {
      console.error('Failed to toggle mute:', e);
    }
  };

  return (
    <div className="obs-strip" data-input={entry.name} data-type={entry.type}>
      <div className="obs-strip-label" title={entry.name}>
        {channelLabel(entry.name)}
      </div>
      <div
        className="obs-strip-badge"
        data-testid="db-badge"
        style={{ color: badge.colour, background: badge.background }}
      >
        {badge.text}
      </div>
      <div className="obs-strip-body">
        <div className="obs-meter" data-testid="meter" data-level={Math.round(entry.level)}>
          {Array.from({ length: SEGMENT_COUNT }, (_, i) => SEGMENT_COUNT - 1 - i).map((i) => (
            <div
              key={i}
              className={segmentLit(i, entry.level) ? 'obs-segment lit' : 'obs-segment'}
              style={segmentLit(i, entry.level) ? { background: segmentColour(i) } : undefined}
            />
          ))}
          <div className="obs-meter-foot">
            {entry.dbValue !== undefined && entry.dbValue > -60 ? Math.round(entry.dbValue) : ''}
          </div>
        </div>
        <div
          className={entry.muted ? 'obs-fader disabled' : 'obs-fader'}
          data-testid="fader"
          ref={track}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
        >
          {mark && (
            <div className="obs-target" style={{ bottom: `${mark.percent}%`, borderColor: colour }}>
              <span style={{ color: colour }}>{mark.label}</span>
            </div>
          )}
          <div className="obs-fader-fill" style={{ height: `${entry.volume}%`, background: colour }} />
          <div className="obs-fader-knob" style={{ bottom: `${entry.volume}%`, background: colour }} />
        </div>
      </div>
      <div className="obs-strip-readout" data-testid="readout">
        <span>{entry.volume}%</span>
        <span> · </span>
        {editing === null ? (
          <button
            type="button"
            className="obs-db-value"
            title="Click to edit dB value"
            onClick={() => setEditing(String(entry.gain))}
          >
            {entry.gain}dB
          </button>
        ) : (
          <input
            className="obs-db-input"
            data-testid="db-input"
            autoFocus
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={onDbKey}
            onBlur={() => void commitDb()}
          />
        )}
      </div>
      <button
        type="button"
        className={entry.muted ? 'obs-mute muted' : 'obs-mute'}
        data-testid="mute"
        onClick={() => void toggleMute()}
      >
        {entry.muted ? 'MUTED' : 'M'}
      </button>
    </div>
  );
}
