import { useEffect } from 'react';
import FocusTasks from './FocusTasks';

// The focus-mode overlay: it covers the page while open and asks the root to close it (its
// "Exit" button or Escape anywhere in the window). It stays mounted, invisible and letting the
// mouse through while closed, so it fades both ways and keeps its selections.
export default function FocusModeOverlay({ open, onClose }: { open: boolean; onClose(): void }) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  return (
    <div
      className={`focus-overlay${open ? ' open' : ''}`}
      // A dialog only while open: closed, it is no more than a hidden layer.
      role={open ? 'dialog' : undefined}
      aria-modal={open || undefined}
      aria-label="Focus Mode"
      aria-hidden={!open}
      data-testid="focus-overlay"
      data-open={open}
    >
      <FocusTasks open={open} onExit={onClose} />
    </div>
  );
}
