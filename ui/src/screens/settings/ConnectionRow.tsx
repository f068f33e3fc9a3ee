import type { ReactNode } from 'react';
import { Eye, EyeOff } from 'lucide-react';
import { maskText, revealTooltip, type RevealState } from './rules';

interface RowProps {
  name: string;
  icon: ReactNode;
  connected: boolean;
  description: string;
  /** The part of the description that stays masked until revealed. */
  sensitive?: string;
  hint?: string;
  label?: string;
  reveal: RevealState;
  onReveal(): void;
  onConfigure?(): void;
  onDisconnect?(): void;
  /** Offers Disconnect while not connected too: a link being made again can be stopped. */
  disconnectable?: boolean;
  /** Connected, but the service says it gives nothing: the description is the reason, not green. */
  failing?: boolean;
  /** The program is at it by itself (the description says so): no configure button is offered. */
  retrying?: boolean;
}

export default function ConnectionRow(p: RowProps) {
  const shown =
    p.sensitive && p.reveal !== 'revealed' ? p.description.replace(p.sensitive, maskText(p.sensitive)) : p.description;
  const look = p.failing ? ' row-description-failing' : p.connected ? ' row-description-on' : '';
  return (
    <div className="settings-row connection-row" data-row={p.name} data-connected={p.connected} data-failing={!!p.failing}>
      <div className={`row-icon${p.connected && !p.failing ? ' row-icon-on' : ''}`}>{p.icon}</div>
      <div className="row-text">
        <div className="row-name">{p.name}</div>
        <div className={`row-description${look}`}>{shown}</div>
        {p.hint && <div className="row-hint">💡 {p.hint}</div>}
      </div>
      <div className="row-actions">
        {p.sensitive && p.connected && (
          <button className="btn btn-icon reveal-button" title={revealTooltip(p.reveal)} onClick={p.onReveal}>
            {p.reveal === 'revealed' ? (
              <EyeOff size={16} />
            ) : (
              <Eye size={16} color={p.reveal === 'armed' ? '#ef4444' : undefined} />
            )}
          </button>
        )}
        {(p.connected || p.disconnectable) && p.onDisconnect && (
          <button className="btn" onClick={p.onDisconnect}>
            Disconnect
          </button>
        )}
        {!p.retrying && (
          <button className="btn btn-primary configure-button" onClick={p.onConfigure}>
            {p.label ?? (p.connected ? 'Configure' : 'Connect')}
          </button>
        )}
      </div>
    </div>
  );
}
