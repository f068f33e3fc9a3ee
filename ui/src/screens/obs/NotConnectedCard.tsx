import { useNavigate } from 'react-router-dom';

export default function NotConnectedCard() {
  const navigate = useNavigate();
  return (
    <section className="card obs-card obs-not-connected" data-testid="obs-not-connected">
      <h2 className="obs-card-title">OBS Not Connected</h2>
      <p>Connect to OBS WebSocket in Settings to control your stream.</p>
      <button type="button" className="obs-button primary" onClick={() => navigate('/settings')}>
        Go to Settings
      </button>
    </section>
  );
}
