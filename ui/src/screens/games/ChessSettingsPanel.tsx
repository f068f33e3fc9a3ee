import type { ReactNode } from 'react';
import Switch from '../lights/Switch';
import type { ChessSettings } from '../../api/games';
import { chessScreenStore } from './chessStore';
import {
  CHAT_MODES,
  chessSettingsView,
  cooldownHint,
  flipOverlayHint,
  followHint,
  followMinutes,
  showsBypass,
  streamerColorHint,
  userCooldown,
  votingDuration,
} from './rules';

function Row({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="games-row" data-field={label}>
      <div>
        <div>{label}</div>
        {hint && <small className="games-muted">{hint}</small>}
      </div>
      {children}
    </div>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="games-field">
      <span>{label}</span>
      {children}
      {hint && <small className="games-muted">{hint}</small>}
    </label>
  );
}

type ColorKey = 'board_light_color' | 'board_dark_color' | 'highlight_color';
const COLORS: { key: ColorKey; label: string }[] = [
  { key: 'board_light_color', label: 'Light Square Color' },
  { key: 'board_dark_color', label: 'Dark Square Color' },
  { key: 'highlight_color', label: 'Highlight Color (last move)' },
];

// "Game Settings": edits the screen's copy; nothing is stored before "Save Settings".
export default function ChessSettingsPanel() {
  const raw = chessScreenStore.use((s) => s.settings);
  const { edit, saveSettings } = chessScreenStore.useApi().getState();
  const s = chessSettingsView(raw);
  const set = (change: Partial<ChessSettings>) => edit(change);
  const chatMode = CHAT_MODES.find((m) => m.value === s.chat_mode);
  return (
    <section className="card games-card-box chess-settings" data-card="Game Settings">
      <h2>Game Settings</h2>
      <Field label="Chat Command">
        <input
          placeholder="!move"
          value={raw?.trigger_command ?? ''}
          onChange={(e) => set({ trigger_command: e.target.value })}
        />
      </Field>
      <Field label="Divedeer Plays As" hint={streamerColorHint(s.streamer_color)}>
        <select value={s.streamer_color} onChange={(e) => set({ streamer_color: e.target.value })}>
          <option value="white">White (moves first)</option>
          <option value="black">Black (chat moves first)</option>
          <option value="random">Either side (open game)</option>
        </select>
      </Field>
      <Row label="Game Enabled">
        <Switch label="Game Enabled" checked={s.enabled} onChange={(enabled) => set({ enabled })} />
      </Row>
      <Row label="Flip Overlay Perspective" hint={flipOverlayHint(s.flip_overlay)}>
        <Switch label="Flip Overlay Perspective" checked={s.flip_overlay} onChange={(flip_overlay) => set({ flip_overlay })} />
      </Row>

      <h3>💬 Chat Mode Settings</h3>
      <Field label="Move Selection Mode" hint={chatMode?.hint}>
        <select value={s.chat_mode} onChange={(e) => set({ chat_mode: e.target.value })}>
          {CHAT_MODES.map((m) => (
            <option key={m.value} value={m.value}>
              {m.label}
            </option>
          ))}
        </select>
      </Field>
      {s.chat_mode === 'voting' && (
        <Field label="Voting Duration (seconds)">
          <input
            type="number"
            min={5}
            max={120}
            value={s.voting_duration_seconds}
            onChange={(e) => set({ voting_duration_seconds: votingDuration(e.target.value) })}
          />
        </Field>
      )}
      <Field label="User Cooldown (seconds)" hint={cooldownHint(s.user_cooldown_seconds)}>
        <input
          type="number"
          min={0}
          max={300}
          value={s.user_cooldown_seconds}
          onChange={(e) => set({ user_cooldown_seconds: userCooldown(e.target.value) })}
        />
      </Field>
      <Row label="Subscriber Only" hint="Only subs can make moves">
        <Switch label="Subscriber Only" checked={s.sub_only} onChange={(sub_only) => set({ sub_only })} />
      </Row>
      <Row label="Follower Only" hint="Only followers can make moves">
        <Switch label="Follower Only" checked={s.follower_only} onChange={(follower_only) => set({ follower_only })} />
      </Row>
      {s.follower_only && (
        <Field label="Minimum Follow Time (minutes)" hint={followHint(s.follower_min_minutes)}>
          <input
            type="number"
            min={0}
            max={10080}
            value={s.follower_min_minutes}
            onChange={(e) => set({ follower_min_minutes: followMinutes(e.target.value) })}
          />
        </Field>
      )}
      {showsBypass(s) && (
        <Row label="VIPs/Mods Bypass" hint="VIPs and mods ignore restrictions">
          <Switch
            label="VIPs/Mods Bypass"
            checked={s.allow_vips_bypass}
            onChange={(allow_vips_bypass) => set({ allow_vips_bypass })}
          />
        </Row>
      )}

      <h3>🎨 Board Colors</h3>
      {COLORS.map(({ key, label }) => (
        <Field key={key} label={label}>
          <span className="games-color">
            <input type="color" aria-label={`${label} picker`} value={s[key]} onChange={(e) => set({ [key]: e.target.value })} />
            <input value={raw?.[key] ?? ''} onChange={(e) => set({ [key]: e.target.value })} />
          </span>
        </Field>
      ))}

      <h3>🎁 Channel Point Redemptions</h3>
      <p className="games-muted">
        Enable channel point redemptions for special game actions. Create the rewards in Channel Points.
      </p>
      <Row label="Undo Move" hint="Viewers can undo the last move">
        <Switch label="Undo Move" checked={s.undo_move_enabled} onChange={(undo_move_enabled) => set({ undo_move_enabled })} />
      </Row>
      <Row label="Flip Board" hint="Viewers can flip the board perspective">
        <Switch
          label="Flip Board"
          checked={s.flip_board_enabled}
          onChange={(flip_board_enabled) => set({ flip_board_enabled })}
        />
      </Row>
      <div className="dialog-buttons">
        <button type="button" className="btn btn-primary" onClick={() => void saveSettings()}>
          Save Settings
        </button>
      </div>
    </section>
  );
}
