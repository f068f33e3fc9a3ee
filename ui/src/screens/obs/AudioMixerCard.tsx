// The audio mixer: one strip per input with its live level, filtered by scene. The filter starts
// on the scene on air; the items of each scene are read once per opening of the screen.
import { useEffect, useMemo, useRef, useState, type MouseEvent, type WheelEvent } from 'react';
import * as obs from '../../api/obs';
import { usePolling } from '../../hooks/usePolling';
import { useOBSStore } from '../../stores/obsStore';
import ChannelStrip from './ChannelStrip';
import { CHANNEL_TEXT_COLOURS, mixerEntries, visibleEntries } from './mixer';

const METER_POLL_MS = 250;

export default function AudioMixerCard() {
  const connected = useOBSStore((s) => s.connected);
  const inputs = useOBSStore((s) => s.inputs);
  const levels = useOBSStore((s) => s.levels);
  const scenes = useOBSStore((s) => s.scenes);
  const refreshLevels = useOBSStore((s) => s.refreshLevels);
  const onAir = scenes.find((s) => s.is_active)?.name ?? null;
  const entries = useMemo(() => mixerEntries(inputs, levels), [inputs, levels]);

  const [filterScene, setFilterScene] = useState<string | null>(null);
  const [sceneItems, setSceneItems] = useState<Record<string, string[] | undefined>>({});
  const filterChosen = useRef(false);
  const fetchedItems = useRef(new Set<string>());

  // Meters: four readings a second.
  usePolling(refreshLevels, METER_POLL_MS, { active: connected && inputs.length > 0, immediate: false });

  useEffect(() => {
    if (onAir === null || filterChosen.current) return;
    filterChosen.current = true;
    setFilterScene(onAir);
  }, [onAir]);

  useEffect(() => {
    if (!connected || !filterScene || fetchedItems.current.has(filterScene)) return;
    const scene = filterScene;
    fetchedItems.current.add(scene);
    obs
      .getSceneItems(scene)
      .then((items) => setSceneItems((cache) => ({ ...cache, [scene]: items })))
      .catch((e) => {
        fetchedItems.current.delete(scene);
        console.error('Failed to get scene items:', e);
      });
  }, [connected, filterScene]);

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
          <span style={{ color: CHANNEL_TEXT_COLOURS.mic }}>Mic -5dB</span>
          <span style={{ color: CHANNEL_TEXT_COLOURS.desktop }}>Audio -15dB</span>
        </div>
        <div className="obs-mixer-filter" role="group" aria-label="Filter">
          <span>Filter</span>
          <button
            type="button"
            className={filterScene === null ? 'obs-chip active' : 'obs-chip'}
            onClick={() => setFilterScene(null)}
          >
            All
          </button>
          {scenes.map(({ name }) => (
            <button
              key={name}
              type="button"
              className={filterScene === name ? 'obs-chip active' : 'obs-chip'}
              onClick={() => setFilterScene(name)}
            >
              {name}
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
            <ChannelStrip key={entry.name} entry={entry} />
          ))}
        </div>
      )}
    </section>
  );
}
