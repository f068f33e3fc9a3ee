// "/subtitles": each caption (and each dictation result) at the bottom of a see-through window,
// gone 6 s after the last one.
import { useEffect, useState } from 'react';
import { listen } from '../../bridge';
import { presetOf } from './presets';
import './subtitles.css';

export const CAPTION_MS = 6000;

export default function SubtitlesOverlay() {
  const [look] = useState(() => presetOf(new URLSearchParams(window.location.search).get('style')).look);
  const [caption, setCaption] = useState({ text: '', visible: false });

  useEffect(() => {
    document.documentElement.classList.add('transparent-page');
    return () => document.documentElement.classList.remove('transparent-page');
  }, []);

  useEffect(() => {
    let hide: ReturnType<typeof setTimeout> | undefined;
    const show = (payload: unknown) => {
      if (typeof payload !== 'string' || payload === '') return;
      setCaption({ text: payload, visible: true });
      clearTimeout(hide);
      hide = setTimeout(() => setCaption((c) => ({ ...c, visible: false })), CAPTION_MS);
    };
    const stopped = () => {
      clearTimeout(hide);
      setCaption({ text: '', visible: false });
    };
    const subscriptions = [
      listen<unknown>('subtitle-text', (e) => show(e.payload)),
      listen<unknown>('dictation-result', (e) => show(e.payload)),
      listen<unknown>('subtitle-stopped', stopped),
    ];
    return () => {
      clearTimeout(hide);
      for (const s of subscriptions) void s.then((stop) => stop());
    };
  }, []);

  return (
    <div className="subtitles-overlay" data-screen="/subtitles">
      {caption.visible && caption.text !== '' && (
        <div className="subtitles-wrapper">
          <div className="subtitles-caption" data-testid="caption" style={look}>
            {caption.text}
          </div>
        </div>
      )}
    </div>
  );
}
