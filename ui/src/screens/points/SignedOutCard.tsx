import { Link } from 'react-router-dom';

export default function SignedOutCard() {
  return (
    <section className="card points-card points-signed-out" data-card="Twitch Not Connected">
      <h2 className="points-card-title">Twitch Not Connected</h2>
      <p>Connect your Twitch account in Settings to manage channel point rewards.</p>
      <Link to="/settings" className="btn btn-primary">
        Go to Settings
      </Link>
    </section>
  );
}
