// One strip of the audio mixer: a level meter, a fader, a decibel field and a mute button.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { reportFailure } from '../../stores/messageStore';
import { useOBSStore } from '../../stores/obsStore';
import {
  CHANNEL_COLOURS,
  CHANNEL_TEXT_COLOURS,
  SEGMENT_COUNT,
  TARGET_MARKS,
  channelLabel,
  dbBadge,
  parseDbText,
  segmentColour,
  segmentLit,
  volumeAt,
  type MixerEntry,
} from './mixer';

export default function ChannelStrip({ entry }: { entry: MixerEntry }) {
  const { setInputVolume, setInputVolumeDb, setInputMute } = useOBSStore.getState();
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
    setInputVolume(entry.name, volume).catch((e) => reportFailure('Failed to set volume:', e, `volume:${entry.name}`));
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
      await setInputVolumeDb(entry.name, value);
      setEditing(null);
    } catch (e) {
      reportFailure('Failed to set volume dB:', e, `volume:${entry.name}`);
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
      await setInputMute(entry.name, !entry.muted);
    } catch (e) {
      reportFailure('Failed to toggle mute:', e);
    }
  };

  return (
    <div className="obs-strip" data-input={entry.name} data-type={entry.type}>
      <div className="obs-strip-label" title={entry.name}>
        {channelLabel(entry.name)}
      </div>
      <div className="obs-strip-badge" data-testid="db-badge" style={{ color: badge.colour, background: badge.background }}>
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
              <span style={{ color: CHANNEL_TEXT_COLOURS[entry.type] }}>{mark.label}</span>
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
