// The dictation pill: a small status pill that follows the dictation events. It goes out of sight
// a moment after a result or an error, until the next recording.
import { listen } from '../bridge';
import './pill.css';

type Look = 'recording' | 'processing' | 'done' | 'error';

const DONE_HIDE_MS = 500;
const ERROR_HIDE_MS = 1000;

export function startPill(root: HTMLElement, text: HTMLElement): void {
  let hideTimer: ReturnType<typeof setTimeout> | undefined;
  const show = (look: Look, label: string, hideAfterMs?: number) => {
    clearTimeout(hideTimer);
    root.className = `pill ${look}`;
    text.textContent = label;
    document.body.classList.remove('pill-hidden');
    if (hideAfterMs !== undefined) hideTimer = setTimeout(() => document.body.classList.add('pill-hidden'), hideAfterMs);
  };
  void listen('dictation-started', () => show('recording', 'Recording...'));
  void listen('dictation-processing', () => show('processing', 'Processing...'));
  void listen('dictation-result', () => show('done', 'Done!', DONE_HIDE_MS));
  void listen('dictation-error', () => show('error', 'Error', ERROR_HIDE_MS));
}

const root = document.getElementById('pill');
const text = document.getElementById('pill-text');
if (root && text) startPill(root, text);
