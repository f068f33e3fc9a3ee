// The focus-mode hotkey as the footer shows it: the platform's own key names.
export const HOTKEY_FALLBACK = 'the Focus Mode hotkey';

export function hotkeyText(hotkey: string, platform: string): string {
  if (platform.toUpperCase().includes('MAC')) return hotkey.replace('Command', 'Cmd').replace('Option', 'Opt');
  return hotkey.replace('Command', 'Win').replace('Control', 'Ctrl').replace('Option', 'Alt');
}
