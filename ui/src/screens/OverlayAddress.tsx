// "OBS:", an overlay page's address for a browser source, and a button that copies it; the
// button shows a check mark for `copiedMs` after a copy.
import { useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { useLater } from '../hooks/useLater';

/** Copies `url` to the clipboard; `copied` holds for `copiedMs` after a copy. */
export function useCopy(url: string, copiedMs: number): { copied: boolean; copy(): Promise<void> } {
  const [copied, setCopied] = useState(false);
  const later = useLater();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
    } catch (e) {
      console.error('Failed to copy:', e);
      return;
    }
    setCopied(true);
    later(() => setCopied(false), copiedMs);
  };
  return { copied, copy };
}

export default function OverlayAddress({
  url,
  copiedMs,
  className,
  title,
}: {
  url: string;
  copiedMs: number;
  className: string;
  /** The copy button's tooltip. */
  title?: string;
}) {
  const { copied, copy } = useCopy(url, copiedMs);
  return (
    <div className={className}>
      <span>OBS:</span>
      <code>{url}</code>
      <button
        type="button"
        className={`btn btn-icon${copied ? ' copied' : ''}`}
        aria-label="Copy"
        title={title}
        onClick={() => void copy()}
      >
        {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
      </button>
    </div>
  );
}
