// The "YouTube" tab: the song-request queue's current song and player controls, the link field,
// the queue in play order (drag a row onto another to move it there) and what played recently.
import { useState } from 'react';
import { GripVertical, LoaderCircle, Music, Pause, Play, Plus, SkipForward, Trash, Volume2, VolumeX, X } from 'lucide-react';
import type { Song } from '../../api/music';
import { ageOf, formatDuration } from './rules';
import { useMusicStore } from './musicStore';

const RECENT_ROWS = 20;

function Picture({ song, size }: { song: Song; size: number }) {
  const style = { width: size, height: size };
  if (!song.thumbnailUrl)
    return (
      <div className="music-picture music-picture-empty" style={style} aria-hidden="true">
        <Music size={size / 2.5} />
      </div>
    );
  return <img className="music-picture" style={style} src={song.thumbnailUrl} alt="" />;
}

function PlayerButtons({ disabled }: { disabled: boolean }) {
  const isPlaying = useMusicStore((s) => s.state.isPlaying);
  const { togglePlayback, skip } = useMusicStore.getState();
  return (
    <div className="music-buttons">
      <button
        type="button"
        className="btn btn-icon"
        aria-label={isPlaying ? 'Pause' : 'Play'}
        disabled={disabled}
        onClick={() => void togglePlayback()}
      >
        {isPlaying ? <Pause size={16} /> : <Play size={16} />}
      </button>
      <button type="button" className="btn btn-icon" aria-label="Skip" disabled={disabled} onClick={() => void skip()}>
        <SkipForward size={16} />
      </button>
    </div>
  );
}

function NowPlaying() {
  const { currentSong: song, isPlaying, volume, divedeMuted, queue } = useMusicStore((s) => s.state);
  const { toggleMute, setVolume } = useMusicStore.getState();
  const nothingToPlay = !song && queue.length === 0;
  return (
    <section className="card music-now">
      <div className="music-card-header">
        <h2>Now Playing</h2>
        <PlayerButtons disabled={nothingToPlay} />
      </div>
      {!song ? (
        <div className="music-empty">
          <p>No song playing</p>
          <p className="music-muted">Add songs to the queue to get started</p>
        </div>
      ) : (
        <div className="music-now-body">
          <div className="music-now-picture">
            <Picture song={song} size={100} />
            {isPlaying && (
              <span className="music-equaliser" aria-label="Playing">
                <i />
                <i />
                <i />
              </span>
            )}
          </div>
          <div className="music-now-text">
            <div className="music-title">{song.title}</div>
            <div className="music-artist">{song.artist}</div>
            <div className="music-muted">{formatDuration(song.durationSeconds)}</div>
            <div className="music-muted">{song.requestedBy}</div>
            <div className={`music-status${isPlaying ? ' playing' : ''}`}>
              <span className="dot" />
              {isPlaying ? 'Playing in OBS overlay' : 'Paused'}
            </div>
          </div>
          <PlayerButtons disabled={false} />
        </div>
      )}
      <div className="music-volume">
        <button
          type="button"
          className={`btn btn-icon${divedeMuted ? ' music-muted-on' : ''}`}
          title={divedeMuted ? 'Unmute stream audio' : "Mute stream audio (viewers won't hear)"}
          aria-label={divedeMuted ? 'Unmute stream audio' : 'Mute stream audio'}
          onClick={() => void toggleMute()}
        >
          {divedeMuted ? <VolumeX size={16} /> : <Volume2 size={16} />}
        </button>
        <input
          type="range"
          min={0}
          max={100}
          value={volume}
          disabled={divedeMuted}
          aria-label="Volume"
          onChange={(e) => void setVolume(Number(e.target.value))}
        />
        <span
          className="music-local"
          title="To mute locally (you don't hear), disable 'Monitor' in OBS Audio Mixer for this source"
        >
          Local
        </span>
      </div>
    </section>
  );
}

function AddSong() {
  const [url, setUrl] = useState('');
  const [adding, setAdding] = useState(false);
  const error = useMusicStore((s) => s.error);
  const submit = async () => {
    if (!url.trim()) return;
    setAdding(true);
    if (await useMusicStore.getState().add(url)) setUrl('');
    setAdding(false);
  };
  return (
    <section className="card music-add">
      <h2>Add Song</h2>
      <div className="music-add-row">
        <input
          type="text"
          placeholder="Paste YouTube URL..."
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void submit();
          }}
        />
        <button type="button" className="btn btn-primary" disabled={!url.trim() || adding} onClick={() => void submit()}>
          {adding ? <LoaderCircle size={14} className="music-spin" /> : <Plus size={14} />}
          Add
        </button>
      </div>
      {error && <p className="music-error">{error}</p>}
    </section>
  );
}

function Queue() {
  const queue = useMusicStore((s) => s.state.queue);
  const { remove, drop, clear } = useMusicStore.getState();
  const [dragged, setDragged] = useState<number | null>(null);
  return (
    <section className="card music-queue">
      <div className="music-card-header">
        <h2>Queue ({queue.length})</h2>
        {queue.length > 0 && (
          <button type="button" className="btn" onClick={() => void clear()}>
            <Trash size={14} />
            Clear
          </button>
        )}
      </div>
      {queue.length === 0 ? (
        <p className="music-empty">Queue is empty</p>
      ) : (
        <ol className="music-rows">
          {queue.map((song, index) => (
            <li
              key={`${song.id}-${index}`}
              className="music-row"
              draggable
              onDragStart={() => setDragged(index)}
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                if (dragged !== null) void drop(dragged, index);
                setDragged(null);
              }}
              onDragEnd={() => setDragged(null)}
            >
              <GripVertical size={14} className="music-grip" aria-hidden="true" />
              <span className="music-position">{index + 1}</span>
              <Picture song={song} size={40} />
              <div className="music-row-text">
                <div className="music-title">{song.title}</div>
                <div className="music-muted">
                  {song.artist} • {formatDuration(song.durationSeconds)}
                </div>
              </div>
              <span className="music-muted">{song.requestedBy}</span>
              <button
                type="button"
                className="btn btn-icon"
                aria-label={`Remove ${song.title}`}
                onClick={() => void remove(song.id)}
              >
                <X size={14} />
              </button>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function RecentlyPlayed() {
  const history = useMusicStore((s) => s.state.history);
  const recent = history.slice(-RECENT_ROWS).reverse();
  return (
    <section className="card music-recent">
      <h2>Recently Played</h2>
      {recent.length === 0 ? (
        <p className="music-empty">No history yet</p>
      ) : (
        <ul className="music-rows">
          {recent.map((song, index) => (
            <li key={`${song.id}-${index}`} className="music-row">
              <Picture song={song} size={32} />
              <div className="music-row-text">
                <div className="music-title">{song.title}</div>
                <div className="music-muted">
                  {song.requestedBy} • {ageOf(song.requestedAt)}
                </div>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export default function YouTubeTab() {
  return (
    <div className="music-columns">
      <div className="music-main">
        <NowPlaying />
        <AddSong />
        <Queue />
      </div>
      <RecentlyPlayed />
    </div>
  );
}
