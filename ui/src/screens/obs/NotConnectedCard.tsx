import { useNavigate } from 'react-router-dom';

export default function NotConnectedCard({ reconnecting = false }: { reconnecting?: boolean }) {
  const navigate = useNavigate();
  return (
    <section className="card obs-card obs-not-connected" data-testid="obs-not-connected">
      <h2 className="obs-card-title">{reconnecting ? 'Reconnecting to OBS…' : 'OBS Not Connected'}</h2>
      <p>
        {reconnecting
          ? 'The connection to OBS was lost. It comes back by itself once OBS is reachable again.'
          : 'Connect to OBS WebSocket in Settings to control your stream.'}
      </p>
      <button type="button" className="obs-button primary" onClick={() => navigate('/settings')}>
        Go to Settings
      </button>
    </section>
  );
}
