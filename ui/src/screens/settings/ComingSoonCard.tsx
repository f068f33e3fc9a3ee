import Card from './Card';

export default function ComingSoonCard() {
  return (
    <Card title="Coming Soon">
      <div className="coming-soon">
        <div className="coming-soon-tile">
          <span className="badge">COMING SOON</span>
          <h3>Multi-Divede Support</h3>
          <p>Divede to Twitch, YouTube, and more simultaneously with unified chat and analytics.</p>
        </div>
        <div className="coming-soon-tile">
          <span className="badge">COMING SOON</span>
          <h3>Donation Alerts</h3>
          <p>Integrate with Divedelabs, DivedeElements, and Ko-fi for beautiful donation alerts.</p>
        </div>
      </div>
    </Card>
  );
}
