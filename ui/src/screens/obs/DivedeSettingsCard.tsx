import { useOBSStore } from '../../stores/obsStore';
import Hint from './Hint';
import { recommendedBitrate, resolutionText, roundedFps } from './streamInfo';

// The output's resolution and frame rate, and the bitrate advice for them.
export default function DivedeSettingsCard() {
  const settings = useOBSStore((s) => s.outputSettings);
  return (
    <section className="card obs-card" data-testid="divede-settings">
      <h2 className="obs-card-title">Divede Settings</h2>
      <div className="obs-figures">
        <div>
          <div className="obs-figure-label">Resolution</div>
          <div className="obs-figure" data-testid="resolution">
            {resolutionText(settings)}
          </div>
        </div>
        <div>
          <div className="obs-figure-label">
            FPS{' '}
            <Hint>
              <strong>30 FPS</strong> - Standard, lower CPU usage
              <br />
              <strong>60 FPS</strong> - Smoother, ideal for games
              <br />
              Higher FPS = more bandwidth &amp; CPU
            </Hint>
          </div>
          <div className="obs-figure" data-testid="fps">
            {roundedFps(settings)}
          </div>
        </div>
      </div>
      <p className="obs-bitrate" data-testid="bitrate">
        Recommended: <strong>{recommendedBitrate(settings)}</strong>{' '}
        <Hint>
          <strong>What is bitrate?</strong>
          <br />
          Bitrate controls your stream quality. Higher = better quality but needs faster internet. Set this in OBS under Settings
          → Output.
          <br />
          <strong>Recommended settings:</strong>
          <br />
          <strong>720p 30fps:</strong> 3000-4000 Kbps
          <br />
          <strong>720p 60fps:</strong> 4000-5000 Kbps
          <br />
          <strong>1080p 30fps:</strong> 4500-6000 Kbps
          <br />
          <strong>1080p 60fps:</strong> 6000-8000 Kbps
          <br />
          <strong>Platform limits:</strong>
          <br />
          <strong>Twitch:</strong> 6000 Kbps max (8000 for Partners)
          <br />
          <strong>YouTube:</strong> 51000 Kbps max
          <br />
          Tip: Your upload speed should be ~1.5x your bitrate for a stable stream.
        </Hint>
      </p>
    </section>
  );
}
