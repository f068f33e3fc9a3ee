// What the stream cards show from the back end's records: the frame rate, the bitrate advice,
// timecodes and the saved clip's file name.
import type { OBSDiagnostics, OBSOutputSettings } from '../../api/obs';
import type { TwitchClipResult } from '../../api/twitch';

export type { OBSOutputSettings };

/** Frames per second rounded to the nearest whole number; 0 before settings are loaded. */
export function roundedFps(settings: OBSOutputSettings | null): number {
  if (!settings) return 0;
  return Math.round(settings.fps_numerator / (settings.fps_denominator || 1));
}

export function resolutionText(settings: OBSOutputSettings | null): string {
  return settings ? `${settings.video_width}x${settings.video_height}` : '--';
}

/** The bitrate range to suggest for the output's height and frame rate; first match wins. */
export function recommendedBitrate(settings: OBSOutputSettings | null): string {
  if (!settings) return '--';
  const fps = roundedFps(settings);
  const height = settings.video_height;
  if (height >= 1080) return fps >= 60 ? '6000-8000 Kbps' : '4500-6000 Kbps';
  if (height >= 720) return fps >= 60 ? '4000-5000 Kbps' : '3000-4000 Kbps';
  return '2000-3000 Kbps';
}

/** A timecode without its fraction of a second: 01:02:03.456 shows as 01:02:03. */
export function shortTimecode(timecode: string): string {
  const dot = timecode.indexOf('.');
  return dot === -1 ? timecode : timecode.slice(0, dot);
}

/** The part of a path after its last "/". */
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The Twitch clip button's message for a finished request (of which it reads three members). */
export function clipMessage(
  result: Pick<TwitchClipResult, 'success'> & Partial<Pick<TwitchClipResult, 'edit_url' | 'error'>>,
): string {
  if (result.success && result.edit_url) return '✓ Clip created! Editor opened in browser.';
  return `❌ ${result.error || 'Failed to create clip'}`;
}

/** The console lines printed before restarting frozen captures: totals, then the last 15 requests. */
export function freezeDiagnosticsLines(d: OBSDiagnostics): string[] {
  const lines = [
    `📊 [Freeze Diag] Total requests: ${d.total_requests}, Slow (>200ms): ${d.slow_requests}, Avg: ${d.avg_request_ms.toFixed(1)}ms`,
    '📊 [Freeze Diag] Recent activity:',
  ];
  for (const e of d.recent_activity.slice(-15)) {
    const slow = (e.duration_ms ?? 0) > 200 ? ' ⚠️SLOW' : '';
    lines.push(`  ${e.timestamp} | ${e.request_type.padEnd(30)} | ${e.elapsed_ms}ms${slow}`);
  }
  return lines;
}
