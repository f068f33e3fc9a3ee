import * as obs from '../../api/obs';
import { reportFailure } from '../../stores/messageStore';
import { useOBSStore } from '../../stores/obsStore';
import { freezeDiagnosticsLines } from './streamInfo';

// The scenes, the one on air marked live, and the restart of frozen display captures.
export default function ScenesCard() {
  const scenes = useOBSStore((s) => s.scenes);
  const currentScene = useOBSStore((s) => s.currentScene);
  const switchScene = useOBSStore((s) => s.switchScene);

  const restartCapture = async () => {
    try {
      const diagnostics = await obs.getObsDiagnostics();
      for (const line of freezeDiagnosticsLines(diagnostics)) console.log(line);
      await obs.restartDisplayCapture();
      console.log('✅ Display capture restarted');
    } catch (e) {
      reportFailure('Failed to restart display capture:', e);
    }
  };

  return (
    <section className="card obs-card" data-testid="obs-scenes">
      <h2 className="obs-card-title">Scenes ({scenes.length})</h2>
      <div className="obs-scene-grid">
        {scenes.map((scene) => (
          <button
            key={`${scene.id}-${scene.name}`}
            type="button"
            className={scene.name === currentScene ? 'obs-scene selected' : 'obs-scene'}
            data-scene={scene.name}
            onClick={() => void switchScene(scene.name)}
          >
            <span>{scene.name}</span>
            {scene.name === currentScene && <span className="obs-badge live">Live</span>}
          </button>
        ))}
      </div>
      <div className="obs-freeze">
        <div>
          <div className="obs-freeze-title">Display Capture Frozen?</div>
          <div className="obs-freeze-subtitle">Restarts screen capture sources in current scene</div>
        </div>
        <button type="button" className="obs-button" data-testid="restart-capture" onClick={() => void restartCapture()}>
          ⟳ Restart Capture
        </button>
      </div>
    </section>
  );
}
