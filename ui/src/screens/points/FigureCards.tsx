import { pendingOf } from './rules';
import { pointsScreenStore } from './store';

export default function FigureCards() {
  const rewards = pointsScreenStore.use((s) => s.rewards);
  const redemptions = pointsScreenStore.use((s) => s.redemptions);
  const ttsQueue = pointsScreenStore.use((s) => s.ttsQueue.length);
  const figures = [
    // #9146FF, #FF69B4, #00C7A7 and #0EA5E9, darker in the light theme (points.css).
    { label: 'Active Rewards', value: rewards.filter((r) => r.is_enabled).length, color: 'var(--points-figure-active)' },
    { label: 'Pending', value: pendingOf(redemptions).length, color: 'var(--points-figure-pending)' },
    { label: 'This Week', value: redemptions.length, color: 'var(--points-figure-week)' },
    { label: 'TTS Queue', value: ttsQueue, color: 'var(--points-figure-tts)' },
  ];
  return (
    <div className="points-figures">
      {figures.map((f) => (
        <div key={f.label} className="card points-figure" data-figure={f.label}>
          <div className="points-figure-value" style={{ color: f.color }}>
            {f.value}
          </div>
          <div className="points-figure-label">{f.label}</div>
        </div>
      ))}
    </div>
  );
}
