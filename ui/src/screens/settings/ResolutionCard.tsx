import { useSettingsStore } from '../../stores/settings';
import Card from './Card';

// The output resolution the browser-source overlays are laid out for.
export default function ResolutionCard() {
  const resolution = useSettingsStore((s) => s.settings.divedeResolution);
  const width = useSettingsStore((s) => s.settings.customResolutionWidth);
  const height = useSettingsStore((s) => s.settings.customResolutionHeight);
  const setSetting = useSettingsStore((s) => s.setSetting);
  return (
    <Card title="Divede Resolution">
      <div className="settings-row">
        <div className="row-text">
          <div className="row-name">Output Resolution</div>
          <div className="row-description">For browser source overlays</div>
        </div>
        <select aria-label="Output Resolution" value={resolution} onChange={(e) => setSetting('divedeResolution', e.target.value)}>
          <option value="1920x1080">1920 × 1080 (1080p)</option>
          <option value="1280x720">1280 × 720 (720p)</option>
          <option value="2560x1440">2560 × 1440 (1440p)</option>
          <option value="custom">Custom</option>
        </select>
      </div>
      {resolution === 'custom' && (
        <div className="settings-row">
          <input type="number" aria-label="Width" value={width}
            onChange={(e) => setSetting('customResolutionWidth', Number(e.target.value) || 1920)} />
          <input type="number" aria-label="Height" value={height}
            onChange={(e) => setSetting('customResolutionHeight', Number(e.target.value) || 1080)} />
        </div>
      )}
    </Card>
  );
}
