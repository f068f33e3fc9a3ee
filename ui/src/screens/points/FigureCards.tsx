import { pendingOf } from './rules';
import { pointsScreenStore } from './store';

export default function FigureCards() {
  const rewards = pointsScreenStore.use((s) => s.rewards);
  const redemptions = pointsScreenStore.use((s) => s.redemptions);
  const ttsQueue = pointsScreenStore.use((s) => s.ttsQueue.length);
  const figures = [
    { label: 'Active Rewards', value: rewards.filter((r) => r.is_enabled).length, color: '#9146FF' },
    { label: 'Pending', value: pendingOf(redemptions).length, color: '#FF69B4' },
    { label: 'This Week', value: redemptions.length, color: '#00C7A7' },
    { label: 'TTS Queue', value: ttsQueue, color: '#0EA5E9' },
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
