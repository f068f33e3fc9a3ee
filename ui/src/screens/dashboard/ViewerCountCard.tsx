import { selectSignedIn, useTwitchStore } from '../../stores/twitchStore';
import { dashboardStore } from './store';
import { formatViewers } from './format';

export default function ViewerCountCard() {
  const connected = useTwitchStore(selectSignedIn);
  const viewerCount = dashboardStore.use((s) => s.viewerCount);
  return (
    <div className="card stat-card">
      <div className="stat-value" data-testid="viewer-count">
        {formatViewers(viewerCount, connected)}
      </div>
      <div className="stat-label">{connected ? 'Current Viewers' : 'Connect Twitch'}</div>
    </div>
  );
}
