// The Mouse Tracker screen's rules, apart from its markup.
import type { MouseTrackerSettings, SceneItemTransform } from '../../api/mouseTracker';

export const ZOOM_LEVELS = [1.5, 2, 2.5, 3, 4] as const;

/**
 * Source pixels per unit of the pointer's coordinates: a Mac reports points, half a capture's
 * pixels; elsewhere the pointer is in the capture's own pixels.
 */
export function sourcePixelsPerPoint(platform: string): number {
  return /^Mac/i.test(platform) ? 2 : 1;
}

/** The source's size in pixels: as OBS reports it, else the canvas size in source pixels. */
export function sourceSize(
  transform: SceneItemTransform,
  settings: MouseTrackerSettings,
  factor: number,
): { width: number; height: number } {
  const width = transform.sourceWidth || settings.screen_width * factor;
  const height = transform.sourceHeight || settings.screen_height * factor;
  return { width: Math.round(width), height: Math.round(height) };
}

/** A canvas size typed in the Advanced dialog; an empty or non-numeric entry is the fallback. */
export function canvasEntry(text: string, fallback: number): number {
  const value = text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) ? value : fallback;
}
