import { describe, expect, it } from 'vitest';
import {
  clipMessage,
  fileName,
  freezeDiagnosticsLines,
  recommendedBitrate,
  resolutionText,
  roundedFps,
  shortTimecode,
  type OBSOutputSettings,
} from './streamInfo';

const settings = (height: number, num: number, den = 1): OBSOutputSettings => ({
  video_width: 1920,
  video_height: height,
  fps_numerator: num,
  fps_denominator: den,
  base_width: 1920,
  base_height: 1080,
});

describe('bitrate advice', () => {
  it.each([
    [2160, 60, 1, '6000-8000 Kbps'],
    [1080, 60, 1, '6000-8000 Kbps'],
    [1080, 30000, 1001, '4500-6000 Kbps'],
    [1079, 60, 1, '4000-5000 Kbps'],
    [720, 60, 1, '4000-5000 Kbps'],
    [720, 30, 1, '3000-4000 Kbps'],
    [719, 60, 1, '2000-3000 Kbps'],
    [480, 30, 1, '2000-3000 Kbps'],
    // 59.94 rounds to 60
    [1080, 60000, 1001, '6000-8000 Kbps'],
  ])('%s lines at %s/%s fps: %s', (height, num, den, shown) => {
    expect(recommendedBitrate(settings(height, num, den))).toBe(shown);
  });

  it('shows placeholders before settings are loaded', () => {
    expect(recommendedBitrate(null)).toBe('--');
    expect(resolutionText(null)).toBe('--');
    expect(roundedFps(null)).toBe(0);
    expect(roundedFps(settings(1080, 30000, 1001))).toBe(30);
    expect(roundedFps(settings(1080, 60, 0))).toBe(60);
    expect(resolutionText(settings(720, 30))).toBe('1920x720');
  });
});

describe('stream card texts', () => {
  it('cuts timecodes and paths', () => {
    expect(shortTimecode('01:02:03.456')).toBe('01:02:03');
    expect(shortTimecode('01:02:03')).toBe('01:02:03');
    expect(fileName('/Users/x/Movies/clip.mkv')).toBe('clip.mkv');
    expect(fileName('clip.mkv')).toBe('clip.mkv');
  });

  it('words the Twitch clip result', () => {
    expect(clipMessage({ success: true, edit_url: 'https://clips.example/edit' })).toBe(
      '✓ Clip created! Editor opened in browser.',
    );
    expect(clipMessage({ success: true, edit_url: null, error: null })).toBe('❌ Failed to create clip');
    expect(clipMessage({ success: false, error: 'You must be live on Twitch to create a clip' })).toBe(
      '❌ You must be live on Twitch to create a clip',
    );
  });
});

describe('freeze diagnosis', () => {
  it('prints the totals and the last 15 requests, slow ones marked', () => {
    const recent = Array.from({ length: 20 }, (_, i) => ({
      timestamp: `12:00:${String(i).padStart(2, '0')}.000`,
      elapsed_ms: i === 19 ? 201 : i === 18 ? 200 : 10,
      request_type: 'GetSceneList',
      duration_ms: i === 17 ? null : i === 19 ? 201 : i === 18 ? 200 : 10,
    }));
    const lines = freezeDiagnosticsLines({
      recent_activity: recent,
      total_requests: 20,
      slow_requests: 1,
      avg_request_ms: 29.06,
    });
    expect(lines[0]).toBe('📊 [Freeze Diag] Total requests: 20, Slow (>200ms): 1, Avg: 29.1ms');
    expect(lines[1]).toBe('📊 [Freeze Diag] Recent activity:');
    expect(lines).toHaveLength(17);
    expect(lines[2]).toBe(`  12:00:05.000 | ${'GetSceneList'.padEnd(30)} | 10ms`);
    expect(lines[15]).toBe(`  12:00:18.000 | ${'GetSceneList'.padEnd(30)} | 200ms`);
    expect(lines[16]).toBe(`  12:00:19.000 | ${'GetSceneList'.padEnd(30)} | 201ms ⚠️SLOW`);
  });
});
