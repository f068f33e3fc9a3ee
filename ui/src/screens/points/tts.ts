// The Channel Points screen's text-to-speech share: the queue, the settings copy and the spoken
// history, read every 3 s; the settings form, the test message, and the page's own voice.
import * as tts from '../../api/tts';
import type { TTSHistoryEntry, TTSRedemption, TTSSettings } from '../../api/tts';
import { errorText, useMessageStore } from '../../stores/messageStore';

export const TTS_REFRESH_MS = 3000;

export const DEFAULT_TTS_SETTINGS: TTSSettings = {
  enabled: true,
  voice_rate: 0.5,
  voice_pitch: 1,
  volume: 1,
  queue_enabled: true,
  max_queue_length: 10,
  profanity_filter: true,
  chaos_mode: false,
};

export const TEST_USER = 'TestUser';
export const TEST_VOICE_TEXT = 'This is a test of the text to speech system. Hello chat!';

/** A slider's label: "Voice Rate: 50%". */
export const percentLabel = (label: string, value: number) => `${label}: ${(value * 100).toFixed(0)}%`;

/** The message the test dialog queues. */
export function testRedemption(text: string, userName: string, nowMs: number): TTSRedemption {
  return {
    id: `test-${nowMs}`,
    user_name: userName,
    text,
    reward_id: 'test-reward',
    reward_title: 'Test TTS',
    cost: 0,
    queued_at: nowMs,
  };
}

/** Speaks through the page's own voice; false where the engine has none. */
export function speakInPage(text: string, voice: { rate: number; pitch: number; volume: number }): boolean {
  if (typeof window === 'undefined' || !('speechSynthesis' in window)) return false;
  window.speechSynthesis.cancel();
  const line = new SpeechSynthesisUtterance(text);
  line.rate = voice.rate;
  line.pitch = voice.pitch;
  line.volume = voice.volume;
  window.speechSynthesis.speak(line);
  return true;
}

export interface TtsState {
  ttsQueue: TTSRedemption[];
  ttsSettings: TTSSettings;
  ttsHistory: TTSHistoryEntry[];
  ttsFormOpen: boolean;
  ttsTestOpen: boolean;
  testMessage: string;
  testUser: string;

  refreshTts(): Promise<void>;
  setTtsForm(open: boolean): void;
  changeTtsSettings(change: Partial<TTSSettings>): void;
  saveTtsSettings(): Promise<void>;
  setTtsChaos(enabled: boolean): Promise<void>;
  removeFromTtsQueue(id: string): Promise<void>;
  playNextTts(): Promise<void>;
  setTtsTest(open: boolean): void;
  setTestFields(change: Partial<Pick<TtsState, 'testMessage' | 'testUser'>>): void;
  addTestMessage(): Promise<void>;
  testVoice(): void;
}

type SetTts = (change: Partial<TtsState> | ((s: TtsState) => Partial<TtsState>)) => void;

export function ttsSlice(set: SetTts, get: () => TtsState): TtsState {
  return {
    ttsQueue: [],
    ttsSettings: DEFAULT_TTS_SETTINGS,
    ttsHistory: [],
    ttsFormOpen: false,
    ttsTestOpen: false,
    testMessage: '',
    testUser: TEST_USER,

    async refreshTts() {
      try {
        const [ttsQueue, ttsSettings, ttsHistory] = await Promise.all([
          tts.ttsGetQueue(),
          tts.ttsGetSettings(),
          tts.ttsGetHistory(),
        ]);
        // The open form is the streamer's working copy until it is saved or closed.
        set(get().ttsFormOpen ? { ttsQueue, ttsHistory } : { ttsQueue, ttsSettings, ttsHistory });
      } catch (err) {
        console.error('Failed to fetch TTS data:', err);
      }
    },

    setTtsForm: (ttsFormOpen) => set({ ttsFormOpen }),
    changeTtsSettings: (change) => set((s) => ({ ttsSettings: { ...s.ttsSettings, ...change } })),

    async saveTtsSettings() {
      const settings = get().ttsSettings;
      try {
        await tts.ttsSaveSettings(settings);
        set({ ttsSettings: settings, ttsFormOpen: false });
      } catch (err) {
        console.error('Failed to save TTS settings:', err);
      }
    },

    async setTtsChaos(chaos_mode) {
      const settings = { ...get().ttsSettings, chaos_mode };
      set({ ttsSettings: settings });
      try {
        await tts.ttsSaveSettings(settings);
      } catch (err) {
        console.error('Failed to save TTS settings:', err);
      }
    },

    async removeFromTtsQueue(id) {
      try {
        await tts.ttsRemoveFromQueue(id);
      } catch (err) {
        console.error('Failed to remove from queue:', err);
        return;
      }
      await get().refreshTts();
    },

    async playNextTts() {
      try {
        await tts.ttsProcessNext();
      } catch (err) {
        console.error('Failed to process next:', err);
        return;
      }
      await get().refreshTts();
    },

    setTtsTest: (ttsTestOpen) => set({ ttsTestOpen }),
    setTestFields: (change) => set(change),

    async addTestMessage() {
      const { testMessage, testUser } = get();
      if (testMessage.trim() === '') return;
      try {
        await tts.ttsEnqueueRedemption(testRedemption(testMessage, testUser, Date.now()));
        await tts.ttsProcessNext();
      } catch (err) {
        console.error('Failed to add test TTS:', err);
        useMessageStore.getState().show(`Failed to add: ${errorText(err)}`);
        return;
      }
      await get().refreshTts();
      set({ ttsTestOpen: false, testMessage: '' });
    },

    testVoice() {
      const { voice_rate, voice_pitch, volume } = get().ttsSettings;
      console.log('🔊 Speaking TTS:', TEST_VOICE_TEXT);
      if (!speakInPage(TEST_VOICE_TEXT, { rate: voice_rate * 2, pitch: voice_pitch, volume })) {
        console.error('Speech synthesis not supported');
        useMessageStore.getState().show('Text-to-speech is not supported in this browser');
      }
    },
  };
}
