// The subtitle looks: the buttons of the Voice screen's card and the caption box of "/subtitles".
// A preset lists only what it changes of the caption box's own look.
import type { CSSProperties } from 'react';

export interface SubtitlePreset {
  id: string;
  label: string;
  look: CSSProperties;
}

const SHADOW = '2px 2px 4px rgba(0,0,0,0.5)';
const DARK = 'rgba(0, 0, 0, 0.75)';

export const SUBTITLE_PRESETS: readonly SubtitlePreset[] = [
  { id: 'default', label: 'Default', look: { color: '#ffffff', textShadow: SHADOW, background: DARK } },
  { id: 'pink', label: 'Pink', look: { color: '#ff69b4', textShadow: SHADOW, background: DARK } },
  {
    id: 'rainbow',
    label: 'Rainbow',
    look: {
      color: 'transparent',
      textShadow: 'none',
      background: 'linear-gradient(90deg, #ff0000, #ff7f00, #ffff00, #00ff00, #0000ff, #4b0082, #8f00ff)',
      WebkitBackgroundClip: 'text',
      backgroundClip: 'text',
      WebkitTextFillColor: 'transparent',
    },
  },
  {
    id: 'bold',
    label: 'Bold',
    look: { color: '#ffffff', textShadow: '3px 3px 6px rgba(0,0,0,0.8)', background: DARK, fontWeight: 800 },
  },
  { id: 'yellow', label: 'Yellow', look: { color: '#ffd700', textShadow: SHADOW, background: DARK } },
  { id: 'blue', label: 'Blue', look: { color: '#00bfff', textShadow: SHADOW, background: DARK } },
  { id: 'inverted', label: 'Inverted', look: { color: '#000000', textShadow: 'none', background: 'rgba(255, 255, 255, 0.95)' } },
  {
    id: 'shadow',
    label: 'Shadow',
    look: { color: '#ffffff', textShadow: '4px 4px 12px rgba(0,0,0,0.9), 0 0 20px rgba(0,0,0,0.5)', background: 'transparent' },
  },
  { id: 'clean', label: 'Clean', look: { color: '#ffffff', textShadow: 'none', background: 'rgba(0, 0, 0, 0.6)' } },
  {
    id: 'mono',
    label: 'Mono',
    look: {
      color: '#00ff00',
      textShadow: '0 0 10px rgba(0,255,0,0.5)',
      background: 'rgba(0, 0, 0, 0.85)',
      fontFamily: 'SF Mono, Monaco, Consolas, monospace',
    },
  },
  {
    id: 'caption',
    label: 'Caption',
    look: { color: '#ffffff', textShadow: 'none', background: 'rgba(0, 0, 0, 0.9)', borderRadius: '4px' },
  },
];

/** The preset of an id; "default" for any id that is not one. */
export const presetOf = (id: string | null | undefined): SubtitlePreset =>
  SUBTITLE_PRESETS.find((p) => p.id === id) ?? SUBTITLE_PRESETS[0];
