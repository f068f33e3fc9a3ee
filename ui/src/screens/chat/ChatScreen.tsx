// The Chat screen: both platforms' lines in one list as they arrive, the overlay address for OBS,
// the two sources, a few counts, the pop-out and the chat settings dialog.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { ExternalLink, MessageSquare, Settings, Trash2 } from 'lucide-react';
import type { ChatMessage } from '../../api/chat';
import { listen } from '../../bridge';
import { lineBatch } from './lineBatch';
import MessageList from './MessageList';
import SettingsDialog from './SettingsDialog';
import SidePanel from './SidePanel';
import { chatScreenStore } from './store';
import './chat.css';

export default function ChatScreen() {
  const store = chatScreenStore.useNew();
  const { open, addLines, clear, popOut, setDialog } = store.getState();
  // The lines are the list's and the counts' own subscriptions: a line draws those, not the screen.
  const max = useStore(store, (s) => s.settings.max_messages);
  const received = useStore(store, (s) => s.received);
  const dialogOpen = useStore(store, (s) => s.dialogOpen);
  const opened = useStore(store, (s) => s.opened);

  useEffect(() => {
    void open();
  }, [open]);

  // Set up again when the limit changes, so that each line is trimmed to the newest value. The
  // lines of one frame go into the list together; those still waiting go in when it is set up
  // again or the screen is left.
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    const batch = lineBatch<ChatMessage>((lines) => addLines(lines, max), max);
    void listen<ChatMessage>('chat-message', (e) => batch.push(e.payload)).then((stop) => (gone ? stop() : (unlisten = stop)));
    return () => {
      gone = true;
      unlisten?.();
      batch.flush();
    };
  }, [addLines, max]);

  return (
    <chatScreenStore.Provider value={store}>
      <div className="chat-screen" data-screen="/chat" data-opened={opened}>
        <section className="card chat-main">
          <header className="chat-header">
            <MessageSquare size={20} aria-hidden="true" />
            <h1>Live Chat</h1>
            <span className={`chat-pill chat-pill-${received ? 'on' : 'off'}`} data-pill="status">
              {received ? 'Connected' : 'Waiting...'}
            </span>
            <span className="chat-header-gap" />
            <button type="button" className="btn" onClick={clear}>
              <Trash2 size={14} aria-hidden="true" /> Clear
            </button>
            <button type="button" className="btn" onClick={() => void popOut()}>
              <ExternalLink size={14} aria-hidden="true" /> Pop Out
            </button>
            <button type="button" className="btn" onClick={() => setDialog(true)}>
              <Settings size={14} aria-hidden="true" /> Settings
            </button>
          </header>
          <MessageList />
        </section>
        <SidePanel />
        {dialogOpen && <SettingsDialog />}
      </div>
    </chatScreenStore.Provider>
  );
}
