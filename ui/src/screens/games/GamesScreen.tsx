// The Games hub: one card per chat game; a click opens the game's own screen.
import type { CSSProperties } from 'react';
import { useNavigate } from 'react-router-dom';
import { Gamepad2, Type } from 'lucide-react';
import { GAME_CARDS } from './rules';
import './games.css';

export default function GamesScreen() {
  const navigate = useNavigate();
  return (
    <div className="games-screen" data-screen="/games">
      <header className="screen-header">
        <h1 className="screen-title">Divede Games</h1>
        <p className="screen-subtitle">Interactive games for your stream chat. Choose a game to configure and play!</p>
      </header>
      <div className="games-grid">
        {GAME_CARDS.map((game) => (
          <button
            key={game.id}
            type="button"
            className={`card games-card${game.available ? ' available' : ''}`}
            data-game={game.id}
            style={{ '--game-color': game.color, '--game-shadow': `${game.color}4d` } as CSSProperties}
            onClick={() => game.available && navigate(game.path)}
          >
            <span className="games-card-icon" style={{ background: game.gradient }} aria-hidden="true">
              {game.id === 'chess' ? '♟️' : <Type size={28} />}
            </span>
            <span className="games-card-name">{game.name}</span>
            <span className="games-card-description">{game.description}</span>
            <span className="badge games-card-badge">Click to Configure</span>
          </button>
        ))}
      </div>
      <section className="card games-soon">
        <Gamepad2 size={28} aria-hidden="true" />
        <h2>More Games Coming Soon!</h2>
        <p>More games coming soon! Have a game idea? Let us know!</p>
      </section>
    </div>
  );
}
