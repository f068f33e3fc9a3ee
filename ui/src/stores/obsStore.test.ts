import { expect, it } from 'vitest';
import { useOBSStore } from './obsStore';

it('starts disconnected at the default address, and setConnected ends a connect in progress', () => {
  const s = useOBSStore.getState();
  expect([s.connected, s.host, s.port, s.isDivedeing, s.isRecording]).toEqual([false, 'localhost', 4455, false, false]);
  useOBSStore.setState({ connecting: true });
  useOBSStore.getState().setConnected(true);
  expect(useOBSStore.getState()).toMatchObject({ connected: true, connecting: false });
});

it('setCurrentScene marks only that scene active', () => {
  useOBSStore.getState().setScenes([
    { id: '1', name: 'Main', is_active: false },
    { id: '0', name: 'BRB', is_active: true },
  ]);
  useOBSStore.getState().setCurrentScene('Main');
  const s = useOBSStore.getState();
  expect(s.currentScene).toBe('Main');
  expect(s.scenes.map((x) => [x.name, x.is_active])).toEqual([['Main', true], ['BRB', false]]);
});
