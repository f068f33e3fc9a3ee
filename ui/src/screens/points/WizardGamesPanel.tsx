import { GAME_ACTIONS, GAMES, gameActionInfo, type GameAction, type GameType } from './rules';
import { pointsScreenStore } from './store';

// "Game Action Settings": which game and which of its actions the reward runs; choosing an
// action names the reward after it.
export default function WizardGamesPanel() {
  const { game_type, game_action } = pointsScreenStore.use((s) => s.wizard.form);
  const setForm = pointsScreenStore.use((s) => s.setForm);
  const action = gameActionInfo(game_type, game_action);
  const chooseAction = (value: string) => {
    const info = gameActionInfo(game_type, value as GameAction);
    setForm(info ? { game_action: info.value, title: info.title } : { game_action: null });
  };
  return (
    <fieldset className="points-panel" data-panel="games">
      <legend>Game Action Settings</legend>
      <label>
        Game
        <select
          data-field="game"
          value={game_type ?? ''}
          onChange={(e) => setForm({ game_type: (e.target.value || null) as GameType | null, game_action: null })}
        >
          <option value="">Select a game...</option>
          {GAMES.map((g) => (
            <option key={g.value} value={g.value}>
              {g.label}
            </option>
          ))}
        </select>
      </label>
      {game_type && (
        <label>
          Action
          <select data-field="action" value={game_action ?? ''} onChange={(e) => chooseAction(e.target.value)}>
            <option value="">Select an action...</option>
            {GAME_ACTIONS[game_type].map((a) => (
              <option key={a.value} value={a.value}>
                {a.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {action && <p className="points-note">{action.note}</p>}
    </fieldset>
  );
}
