import { useSettingsStore } from '../../stores/settings';
import Card from './Card';
import Toggle from './Toggle';

export default function AppearanceCard() {
  const darkMode = useSettingsStore((s) => s.settings.darkMode);
  const reduceAnimations = useSettingsStore((s) => s.settings.reduceAnimations);
  const setSetting = useSettingsStore((s) => s.setSetting);
  return (
    <Card title="Appearance">
      <Toggle
        label="Dark Mode"
        line="Use dark theme (recommended)"
        value={darkMode}
        onChange={(v) => setSetting('darkMode', v)}
      />
      <Toggle
        label="Reduce Animations"
        line="Minimize motion effects"
        value={reduceAnimations}
        onChange={(v) => setSetting('reduceAnimations', v)}
      />
    </Card>
  );
}
