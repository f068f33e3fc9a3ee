import { useEffect, useState } from 'react';
import { useSettingsStore } from '../../stores/settings';
import Card from './Card';
import { HEIGHT_LIMITS, WIDTH_LIMITS, readPixels, type PixelLimits } from './rules';

// One custom dimension: typed freely, kept when it is left or Enter is pressed, and then only
// when it is whole pixels in range; otherwise the field goes back to what is kept and says why.
function PixelField({
  limits,
  value,
  onKeep,
  onRefuse,
}: {
  limits: PixelLimits;
  value: number;
  onKeep(pixels: number): void;
  onRefuse(error: string | null): void;
}) {
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);

  const commit = () => {
    const read = readPixels(draft, limits);
    if ('error' in read) {
      onRefuse(read.error);
      setDraft(String(value));
      return;
    }
    onRefuse(null);
    setDraft(String(read.value));
    if (read.value !== value) onKeep(read.value);
  };

  return (
    <input
      type="number"
      inputMode="numeric"
      min={limits.min}
      max={limits.max}
      step={1}
      aria-label={limits.label}
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
    />
  );
}

// The output resolution the browser-source overlays are laid out for.
export default function ResolutionCard() {
  const resolution = useSettingsStore((s) => s.settings.divedeResolution);
  const width = useSettingsStore((s) => s.settings.customResolutionWidth);
  const height = useSettingsStore((s) => s.settings.customResolutionHeight);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const [error, setError] = useState<string | null>(null);
  return (
    <Card title="Divede Resolution">
      <div className="settings-row">
        <div className="row-text">
          <div className="row-name">Output Resolution</div>
          <div className="row-description">For browser source overlays</div>
        </div>
        <select
          aria-label="Output Resolution"
          value={resolution}
          onChange={(e) => setSetting('divedeResolution', e.target.value)}
        >
          <option value="1920x1080">1920 × 1080 (1080p)</option>
          <option value="1280x720">1280 × 720 (720p)</option>
          <option value="2560x1440">2560 × 1440 (1440p)</option>
          <option value="custom">Custom</option>
        </select>
      </div>
      {resolution === 'custom' && (
        <>
          <div className="settings-row">
            <PixelField
              limits={WIDTH_LIMITS}
              value={width}
              onKeep={(v) => setSetting('customResolutionWidth', v)}
              onRefuse={setError}
            />
            <PixelField
              limits={HEIGHT_LIMITS}
              value={height}
              onKeep={(v) => setSetting('customResolutionHeight', v)}
              onRefuse={setError}
            />
          </div>
          {error && (
            <div className="row-error" role="alert" data-testid="resolution-error">
              {error}
            </div>
          )}
        </>
      )}
    </Card>
  );
}
