import { useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import SetAsideNotice from './SetAsideNotice';
import Sidebar from './Sidebar';
import StatusHeader from './StatusHeader';

// Marks the first time the layout is on screen, for the start-up benchmark.
let markedFirstRender = false;

export default function Layout() {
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
    </div>
  );
}
