export default function WhisperCard() {
  return (
    <section className="card settings-card" data-card="Whisper Model">
      <h2 className="settings-card-title">Whisper Model</h2>
    </section>
  );
}
