import { quickScenes, sceneLook } from './rules';
import { lightsScreenStore } from './store';

export default function QuickScenesCard() {
  const scenes = lightsScreenStore.use((s) => s.scenes);
  const activate = lightsScreenStore.use((s) => s.activate);
  return (
    <section className="card lights-card" data-card="Quick Scenes">
      <h2 className="lights-card-title">Quick Scenes ({scenes.length})</h2>
      {scenes.length === 0 ? (
        <p className="lights-empty">No scenes found. Create scenes in the Hue app.</p>
      ) : (
        <div className="lights-scenes">
          {quickScenes(scenes).map((scene, i) => {
            const { icon: Icon, color } = sceneLook(i);
            return (
              <button
                key={scene.id}
                type="button"
                className="lights-scene"
                style={{ borderColor: color }}
                data-scene={scene.id}
                onClick={() => void activate(scene)}
              >
                <Icon size={20} color={color} aria-hidden="true" />
                <span>{scene.name}</span>
              </button>
            );
          })}
        </div>
      )}
    </section>
  );
}
