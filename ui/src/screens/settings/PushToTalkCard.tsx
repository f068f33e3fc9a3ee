import { useEffect } from 'react';
import { useOBSStore } from '../../stores/obsStore';
import { useSettingsStore } from '../../stores/settings';
import Toggle from './Toggle';

export default function PushToTalkCard() {
  const enabled = useSettingsStore((s) => s.settings.globalPttEnabled);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const obsConnected = useOBSStore((s) => s.connected);
  const loadSources = useOBSStore((s) => s.loadSources);

  // The card lists the audio sources while OBS is connected.
  useEffect(() => {
    if (obsConnected) void loadSources();
  }, [obsConnected, loadSources]);

  return (
    <section className="card settings-card" data-card="Push-to-Talk / Audio Duck">
      <h2 className="settings-card-title">Push-to-Talk / Audio Duck</h2>
      <Toggle label="Enable Global PTT" line="Hold hotkey to unmute mic and duck audio" value={enabled} onChange={(v) => setSetting('globalPttEnabled', v)} />
    </section>
  );
}
