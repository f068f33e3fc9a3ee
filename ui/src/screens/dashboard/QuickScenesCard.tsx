import { useEffect } from 'react';
import { Link } from 'react-router-dom';
import { useOBSStore } from '../../stores/obsStore';
import { SETTINGS_OBS_ROW } from '../settings/focusRow';
import { sceneGridColumns } from './format';

export default function QuickScenesCard() {
  const obsConnected = useOBSStore((s) => s.connected);
  const allScenes = useOBSStore((s) => s.scenes);
  const { loadScenes, switchScene } = useOBSStore.getState();
  // Scenes read while connected are shown only while connected.
  const scenes = obsConnected ? allScenes : [];

  useEffect(() => {
    if (obsConnected) void loadScenes();
  }, [obsConnected, loadScenes]);

  const choose = async (name: string) => {
    if (!obsConnected) return;
    if (await switchScene(name)) await loadScenes();
  };

  return (
    <section className="card dashboard-card" aria-label="Quick Scenes">
      <div className="card-heading">
        <h2>Quick Scenes</h2>
        {!obsConnected && (
          <Link to={SETTINGS_OBS_ROW} className="warning-text settings-link">
            Connect OBS in Settings
          </Link>
        )}
      </div>
      {scenes.length > 0 ? (
        <div
          className="scene-grid"
          data-columns={sceneGridColumns(scenes.length)}
          style={{ gridTemplateColumns: `repeat(${sceneGridColumns(scenes.length)}, minmax(0, 1fr))` }}
        >
          {scenes.map((scene) => (
            <button
              key={scene.name}
              type="button"
              className={`scene-button${scene.is_active ? ' active' : ''}`}
              aria-pressed={!!scene.is_active}
              onClick={() => void choose(scene.name)}
            >
              {scene.name}
            </button>
          ))}
        </div>
      ) : (
        <p className="empty-text">{obsConnected ? 'No scenes found' : 'Connect to OBS to see scenes'}</p>
      )}
    </section>
  );
}
