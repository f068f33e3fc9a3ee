import { useEffect } from 'react';
import { X } from 'lucide-react';

// The frame of the focus-mode overlay: it covers the page while open and asks the root to close
// it (its close button or Escape). What it shows inside belongs to the task tools.
export default function FocusModeOverlay({ open, onClose }: { open: boolean; onClose(): void }) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div className="focus-overlay" role="dialog" aria-modal="true" aria-label="Focus Mode" data-testid="focus-overlay">
      <button type="button" className="focus-overlay-close" aria-label="Close" onClick={onClose}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}
