import { describe, expect, it } from 'vitest';
import { clipMessage, fileName, recommendedBitrate, resolutionText, roundedFps, shortTimecode, type OBSOutputSettings } from './streamInfo';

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
