// "Test TTS Message": a message queued as a viewer's and spoken at once when nothing waits before it.
import { pointsScreenStore } from './store';

export default function TtsTestDialog() {
  const message = pointsScreenStore.use((s) => s.testMessage);
  const user = pointsScreenStore.use((s) => s.testUser);
  const { setTtsTest, setTestFields, addTestMessage } = pointsScreenStore.useApi().getState();
  const blank = message.trim() === '';
  const close = () => setTtsTest(false);
  return (
    <div className="dialog-backdrop" onClick={close}>
      <div className="card dialog points-dialog" role="dialog" aria-label="Test TTS Message" onClick={(e) => e.stopPropagation()}>
        <h2 className="points-card-title">Test TTS Message</h2>
        <label>
          Message *
          <textarea
            autoFocus
            name="message"
            rows={3}
            placeholder="Enter test message..."
            value={message}
            onChange={(e) => setTestFields({ testMessage: e.target.value })}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' || e.shiftKey) return;
              e.preventDefault();
              if (!blank) void addTestMessage();
            }}
          />
        </label>
        <label>
          Username
          <input name="user" placeholder="TestUser" value={user} onChange={(e) => setTestFields({ testUser: e.target.value })} />
        </label>
        <small>Press Enter to add, Shift+Enter for new line</small>
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-testid="tts-add"
            disabled={blank}
            onClick={() => void addTestMessage()}
          >
            Add to Queue
          </button>
        </div>
      </div>
    </div>
  );
}
