import Switch from '../lights/Switch';
import type { WordleSettings } from '../../api/games';
import { wordRushScreenStore } from './wordRushStore';
import { maxGuessesField, tileColor, winnerPointsField } from './rules';

type ColorKey = 'green_color' | 'yellow_color' | 'gray_color';
const COLORS: { key: ColorKey; label: string; feedback: 'Correct' | 'Present' | 'Absent' }[] = [
  { key: 'green_color', label: 'Correct', feedback: 'Correct' },
  { key: 'yellow_color', label: 'Present', feedback: 'Present' },
  { key: 'gray_color', label: 'Absent', feedback: 'Absent' },
];

// "Word Rush Settings": each field changes the screen's copy at once, so the board follows;
// "Save Settings" stores the copy.
export default function WordRushSettingsDialog() {
  const open = wordRushScreenStore.use((s) => s.dialogOpen);
  const s = wordRushScreenStore.use((st) => st.settings);
  const { edit, closeDialog, save } = wordRushScreenStore.useApi().getState();
  if (!open) return null;
  const set = (change: Partial<WordleSettings>) => edit(change);
  return (
    <div className="dialog-backdrop" onClick={closeDialog}>
      <div
        className="card dialog games-dialog wordle-settings"
        role="dialog"
        aria-label="Word Rush Settings"
        onClick={(e) => e.stopPropagation()}
      >
        <h2>Word Rush Settings</h2>
        <label className="games-field">
          <span>Trigger Command</span>
          <input value={s?.trigger_command ?? ''} onChange={(e) => set({ trigger_command: e.target.value })} />
        </label>
        <label className="games-field">
          <span>Max Guesses</span>
          <input
            type="number"
            value={s?.max_guesses ?? 6}
            onChange={(e) => set({ max_guesses: maxGuessesField(e.target.value) })}
          />
        </label>
        <label className="games-field">
          <span>Winner Points</span>
          <input
            type="number"
            value={s?.winner_points ?? 100}
            onChange={(e) => set({ winner_points: winnerPointsField(e.target.value) })}
          />
        </label>
        <div className="games-row">
          <div>Auto Start New Game</div>
          <Switch
            label="Auto Start New Game"
            checked={s?.auto_new_game ?? false}
            onChange={(auto_new_game) => set({ auto_new_game })}
          />
        </div>
        <h3>Colors</h3>
        <div className="wordle-colors">
          {COLORS.map(({ key, label, feedback }) => (
            <label key={key} className="games-field">
              <span>{label}</span>
              <input type="color" value={tileColor(feedback, s)} onChange={(e) => set({ [key]: e.target.value })} />
            </label>
          ))}
        </div>
        <h3>🎁 Channel Point Redemptions</h3>
        <p className="games-muted">
          Enable channel point redemptions for special game actions. Create the rewards in Channel Points.
        </p>
        <div className="games-row">
          <div>
            <div>Reveal Letter</div>
            <small className="games-muted">Viewers can reveal a random unrevealed letter</small>
          </div>
          <Switch
            label="Reveal Letter"
            checked={s?.reveal_letter_enabled ?? false}
            onChange={(reveal_letter_enabled) => set({ reveal_letter_enabled })}
          />
        </div>
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={closeDialog}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void save()}>
            Save Settings
          </button>
        </div>
      </div>
    </div>
  );
}
