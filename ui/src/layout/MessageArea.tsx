import { X } from 'lucide-react';
import { useMessageStore } from '../stores/messageStore';

// The one place of the layout where failures and OBS's own troubles are said.
export default function MessageArea() {
  const messages = useMessageStore((s) => s.messages);
  const dismiss = useMessageStore((s) => s.dismiss);
  return (
    <div className="message-area" role="status" aria-live="polite" data-testid="message-area">
      {messages.map((m) => (
        <div key={m.id} className={`message ${m.tone}`} data-tone={m.tone} data-key={m.key}>
          <span className="message-text">{m.text}</span>
          <button type="button" className="message-dismiss" aria-label="Dismiss" onClick={() => dismiss(m.id)}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
