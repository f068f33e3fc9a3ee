// The frame that the Automations and Event Hooks screens share: the header with its add button,
// the warning while OBS is away, the error banner, and the card of what the streamer configured,
// with its loading and empty states and its rows. Every class name carries the screen's own
// prefix, so each screen keeps its own look where it differs.
import type { ReactNode } from 'react';
import { Pencil, Plus, Trash2, type LucideIcon } from 'lucide-react';
import './configuredList.css';

export type ConfiguredListPrefix = 'automations' | 'events';

export interface ConfiguredListScreenProps {
  prefix: ConfiguredListPrefix;
  route: string;
  title: string;
  subtitle: string;
  add: { label: string; testId: string; className?: string };
  onNew(): void;
  connected: boolean;
  /** What the screen cannot do while OBS is not connected. */
  obsWarning: string;
  error: string | null;
  list: { testId: string; title: string; count: string; className?: string };
  loading: boolean;
  loadingText: string;
  isEmpty: boolean;
  /** The empty card: its icon, its title, a line on what to do, and the button that starts it. */
  empty: { icon: LucideIcon; title: string; text: string; button: string };
  /** The rows, shown when there is neither loading nor an empty list. */
  children: ReactNode;
  /** Below the card: the editor while it is open. */
  after?: ReactNode;
}

export function ConfiguredListScreen(props: ConfiguredListScreenProps) {
  const { prefix: p, add, list, empty } = props;
  const EmptyIcon = empty.icon;
  return (
    <div className={`${p}-screen`} data-screen={props.route}>
      <header className={`screen-header ${p}-header`}>
        <div>
          <h1 className="screen-title">{props.title}</h1>
          <p className="screen-subtitle">{props.subtitle}</p>
        </div>
        <button
          type="button"
          className={add.className ? `btn btn-primary ${add.className}` : 'btn btn-primary'}
          data-testid={add.testId}
          onClick={props.onNew}
        >
          <Plus size={16} aria-hidden="true" /> {add.label}
        </button>
      </header>

      {!props.connected && (
        <div className={`${p}-warning`} data-testid="obs-warning">
          {props.obsWarning}
        </div>
      )}
      {props.error && (
        <div className={`${p}-error`} role="alert" data-testid={`${p}-error`}>
          ⚠️ {props.error}
        </div>
      )}

      <section className={list.className ? `card ${list.className}` : 'card'} data-testid={list.testId}>
        <div className={`${p}-card-header`}>
          <h2 className={`${p}-card-title`}>{list.title}</h2>
          <span className={`${p}-count`}>{list.count}</span>
        </div>
        {props.loading ? (
          <p className={`${p}-empty`}>{props.loadingText}</p>
        ) : props.isEmpty ? (
          <div className={`${p}-empty`}>
            <EmptyIcon size={32} aria-hidden="true" />
            <p className={`${p}-empty-title`}>{empty.title}</p>
            <p>{empty.text}</p>
            <button type="button" className="btn btn-primary" onClick={props.onNew}>
              {empty.button}
            </button>
          </div>
        ) : (
          <ul className={`${p}-rows`}>{props.children}</ul>
        )}
      </section>

      {props.after}
    </div>
  );
}

export interface ConfiguredRowProps {
  prefix: ConfiguredListPrefix;
  name: string;
  enabled: boolean;
  /** The row's own data attribute, for instance `{ 'data-hook': name }`. */
  data: Record<`data-${string}`, string>;
  icon: LucideIcon;
  color: string;
  /** The first line: the name, with whatever marks the screen adds. */
  heading: ReactNode;
  /** The second line's content. */
  line: ReactNode;
  onToggle(enabled: boolean): void;
  /** Between the switch and the edit button: the screen's own way to try the item. */
  tryButton: ReactNode;
  onEdit(): void;
  onDelete(): void;
}

export function ConfiguredRow(props: ConfiguredRowProps) {
  const { prefix: p, icon: Icon, color } = props;
  return (
    <li className={props.enabled ? `${p}-row` : `${p}-row off`} {...props.data}>
      <span className={`${p}-icon`} style={{ color, background: `${color}26` }}>
        <Icon size={18} aria-hidden="true" />
      </span>
      <div className={`${p}-row-text`}>
        <div className={`${p}-row-name`}>{props.heading}</div>
        <div className={`${p}-row-line`}>{props.line}</div>
      </div>
      <div className={`${p}-row-actions`}>
        <input
          type="checkbox"
          role="switch"
          aria-label={`${props.name} on`}
          checked={props.enabled}
          onChange={(e) => props.onToggle(e.target.checked)}
        />
        {props.tryButton}
        <button type="button" className="btn btn-icon" aria-label="Edit" onClick={props.onEdit}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-icon" aria-label="Delete" onClick={props.onDelete}>
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}
