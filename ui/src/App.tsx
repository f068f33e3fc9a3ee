import { useEffect } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import FocusModeOverlay from './focus/FocusModeOverlay';
import { useFocusMode } from './focus/useFocusMode';
import Layout from './layout/Layout';
import { LAYOUT_ROUTES, OUTSIDE_ROUTES } from './routes';
import DashboardScreen from './screens/dashboard/DashboardScreen';
import HelpScreen from './screens/help/HelpScreen';
import OBSScreen from './screens/obs/OBSScreen';
import SettingsScreen from './screens/settings/SettingsScreen';
import EmptyScreen from './screens/placeholder/EmptyScreen';
import { restoreConnections } from './startup/restore';
import { scheduleUpdateCheck } from './startup/updater';
import { useSettingsStore } from './stores/settings';

// Runs once per page load: a second mount (React's development double effects) must not restore
// the connections again.
let restoreStarted = false;

export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true };

function useStartupRestore() {
  useEffect(() => {
    if (restoreStarted) return;
    restoreStarted = true;
    void restoreConnections();
  }, []);
}

function useUpdateCheck() {
  useEffect(() => scheduleUpdateCheck(), []);
}

function useThemeClass() {
  const darkMode = useSettingsStore((s) => s.settings.darkMode);
  useEffect(() => {
    document.body.classList.toggle('light-mode', !darkMode);
  }, [darkMode]);
}

function screenOf(path: string, name: string) {
  if (path === '/') return <DashboardScreen />;
  if (path === '/help') return <HelpScreen />;
  if (path === '/obs') return <OBSScreen />;
  if (path === '/settings') return <SettingsScreen />;
  return <EmptyScreen path={path} name={name} />;
}

// Every routed screen sits in a box that names its route, whoever built the screen; the box adds
// nothing to the layout.
function screenFor(path: string, name: string) {
  return (
    <div className="route-screen" data-route={path}>
      {screenOf(path, name)}
    </div>
  );
}

export function AppRoutes() {
  const focus = useFocusMode();
  return (
    <>
      <Routes>
        {OUTSIDE_ROUTES.map(({ path, name }) => (
          <Route key={path} path={path} element={screenFor(path, name)} />
        ))}
        <Route path="/" element={<Layout />}>
          {LAYOUT_ROUTES.map(({ path, name }) =>
            path === '/' ? (
              <Route key={path} index element={screenFor(path, name)} />
            ) : (
              <Route key={path} path={path.slice(1)} element={screenFor(path, name)} />
            ),
          )}
        </Route>
      </Routes>
      <FocusModeOverlay open={focus.open} onClose={focus.close} />
    </>
  );
}

export default function App() {
  // Start-up hooks in their order: the restore here; the EventSub watchdog and the global
  // push-to-talk hook mount after it once their subsystems exist.
  useStartupRestore();
  useUpdateCheck();
  useThemeClass();

  return (
    <BrowserRouter future={ROUTER_FUTURE}>
      <AppRoutes />
    </BrowserRouter>
  );
}
