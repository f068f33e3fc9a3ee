import { expect, it } from 'vitest';
import { useOBSStore } from './obsStore';

it('starts disconnected at the default address, and setConnected ends a connect in progress', () => {
  const s = useOBSStore.getState();
  expect([s.connected, s.host, s.port, s.isDivedeing, s.isRecording]).toEqual([false, 'localhost', 4455, false, false]);
  useOBSStore.setState({ connecting: true });
  useOBSStore.getState().setConnected(true);
  expect(useOBSStore.getState()).toMatchObject({ connected: true, connecting: false });
});
