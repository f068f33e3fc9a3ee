import { useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import { useOBSStore } from '../stores/obsStore';
import MessageArea from './MessageArea';
import SetAsideNotice from './SetAsideNotice';
import Sidebar from './Sidebar';
import StatusHeader from './StatusHeader';

// Marks the first time the layout is on screen, for the start-up benchmark.
let markedFirstRender = false;

// What OBS does reaches the store whatever screen is shown: its events, and one status read
// each time the link is made (the events carry every later change).
function useFollowOBS() {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void useOBSStore
      .getState()
      .follow()
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  const connected = useOBSStore((s) => s.connected);
  useEffect(() => {
    if (connected) void useOBSStore.getState().readStatus();
  }, [connected]);
}

export default function Layout() {
  useFollowOBS();
  useEffect(() => {
    if (markedFirstRender) return;
    markedFirstRender = true;
    requestAnimationFrame(() => performance.mark('corvuline-layout-rendered'));
  }, []);

  return (
    <div className="app-layout">
      <Sidebar />
      <div className="app-main">
        <StatusHeader />
        <SetAsideNotice />
        <main className="app-content">
          <Outlet />
        </main>
      </div>
      <MessageArea />
    </div>
  );
}
