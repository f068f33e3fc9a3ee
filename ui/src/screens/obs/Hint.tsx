import type { ReactNode } from 'react';

/** A "?" mark that shows its text on hover or focus. */
export default function Hint({ children }: { children: ReactNode }) {
  return (
    <span className="obs-hint" tabIndex={0}>
      <span className="obs-hint-mark" aria-hidden="true">
        ?
      </span>
      <span className="obs-hint-body" role="tooltip">
        {children}
      </span>
    </span>
  );
}
