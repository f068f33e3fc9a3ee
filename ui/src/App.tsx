import { Suspense, useEffect } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router-dom';
import FocusModeOverlay from './focus/FocusModeOverlay';
import { useFocusMode } from './focus/useFocusMode';
import { useGlobalPtt } from './ptt/useGlobalPtt';
import Layout from './layout/Layout';
import EmptyScreen from './screens/placeholder/EmptyScreen';
import NotFoundScreen from './screens/placeholder/NotFoundScreen';
import { SCREENS, type ScreenEntry } from './screens/registry';
import { invoke } from './bridge';
import { afterFirstPaint } from './startup/afterFirstPaint';
import { startEventSubWatchdog } from './startup/eventsubWatchdog';
import { restoreConnections } from './startup/restore';
import { scheduleUpdateCheck } from './startup/updater';
import { useEventSubStore } from './stores/eventSubStore';
import { listenToPeerStatuses, readPeerStatuses } from './stores/peerStatuses';
import { usePlatformStore } from './stores/platformStore';
import { useSettingsStore } from './stores/settings';

// Runs once per page load: a second mount (React's development double effects) must not restore
// the connections again.
let restoreStarted = false;

export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true };

function useStartupRestore() {
  useEffect(() => {
    if (restoreStarted) return;
    restoreStarted = true;
    // Once started it runs to its end: a second mount must not start it again. The back end reads
    // the credential store once told that the first frame is out; the restore's reads of secrets
    // wait for that read.
    afterFirstPaint(() => {
      invoke('plugin:window|painted').catch((e: unknown) => console.error('Could not report the first frame:', e));
      void restoreConnections();
    });
  }, []);
}

// Each peer's status store follows the back end's events from the start, before the restore
// changes any of them, for as long as the page lives. The first reads wait for the first frame,
// as the restore does (and before it): until then the back end serves the paint alone.
let statusesFollowed = false;
function useFollowPeerStatuses() {
  useEffect(() => {
    if (statusesFollowed) return;
    statusesFollowed = true;
    void listenToPeerStatuses();
    afterFirstPaint(() => {
      readPeerStatuses();
      void usePlatformStore.getState().load();
    });
  }, []);
}

// Browser timers rather than usePolling's: they keep running while the window is hidden.
function useEventSubWatchdog() {
  useEffect(() => {
    let stop: (() => void) | undefined;
    const cancel = afterFirstPaint(() => {
      stop = startEventSubWatchdog({
        invoke,
        eventSubSeen: (connected) => useEventSubStore.getState().take(connected),
        log: console,
        setInterval: (fn, ms) => window.setInterval(fn, ms),
        clearInterval: (id) => window.clearInterval(id),
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        clearTimeout: (id) => window.clearTimeout(id),
      });
    });
    return () => {
      cancel();
      stop?.();
    };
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

// Every routed screen sits in a box that names its route, whoever built the screen; the box adds
// nothing to the layout.
function screenFor({ path, title, component: Screen }: ScreenEntry) {
  return (
    <div className="route-screen" data-route={path}>
      {Screen ? (
        <Suspense fallback={null}>
          <Screen />
        </Suspense>
      ) : (
        <EmptyScreen path={path} name={title} />
      )}
    </div>
  );
}

const OVERLAY_SCREENS = SCREENS.filter((s) => s.overlay);
const LAYOUT_SCREENS = SCREENS.filter((s) => !s.overlay);

export function AppRoutes() {
  const focus = useFocusMode();
  return (
    <>
      <Routes>
        {OVERLAY_SCREENS.map((screen) => (
          <Route key={screen.path} path={screen.path} element={screenFor(screen)} />
        ))}
        <Route path="/" element={<Layout />}>
          {LAYOUT_SCREENS.map((screen) =>
            screen.path === '/' ? (
              <Route key={screen.path} index element={screenFor(screen)} />
            ) : (
              <Route key={screen.path} path={screen.path.slice(1)} element={screenFor(screen)} />
            ),
          )}
          <Route path="*" element={<NotFoundScreen />} />
        </Route>
      </Routes>
      <FocusModeOverlay open={focus.open} onClose={focus.close} />
    </>
  );
}

export default function App() {
  // Start-up hooks in their order: the status stores, the restore, the EventSub watchdog, then the
  // global push-to-talk.
  useFollowPeerStatuses();
  useStartupRestore();
  useEventSubWatchdog();
  useGlobalPtt();
  useUpdateCheck();
  useThemeClass();

  return (
    <BrowserRouter future={ROUTER_FUTURE}>
      <AppRoutes />
    </BrowserRouter>
  );
}
