// "Matching Preferences": every control saves the whole record at once; there is no save button.
import { useState } from 'react';
import { X } from 'lucide-react';
import type { RaidMatchingPreferences } from '../../api/raid';
import Switch from '../lights/Switch';
import { joinPatterns, splitPatterns, viewerBound } from './rules';
import { useRaidStore } from './store';

const PRIORITY_MODES = [
  ['mutual', 'Mutual Friends'],
  ['followers', 'Followers First'],
  ['following', 'Following First'],
  ['similar', 'Similar Content'],
] as const;

type PatternKey = 'includedTagPatterns' | 'titleIncludePatterns' | 'excludedTagPatterns' | 'titleExcludePatterns';

const PATTERN_FIELDS: { key: PatternKey; label: string; placeholder: string }[] = [
  { key: 'includedTagPatterns', label: 'Include Tags', placeholder: 'chill, variety, cozy...' },
  { key: 'titleIncludePatterns', label: 'Include Titles', placeholder: 'chill stream, hangout...' },
  { key: 'excludedTagPatterns', label: 'Exclude Tags', placeholder: 'slots, poker, gambling...' },
  { key: 'titleExcludePatterns', label: 'Exclude Titles', placeholder: 'giveaway, sponsored...' },
];

/**
 * A text field that saves on every edit but keeps what is being typed while it has the focus, so
 * that a comma or an emptied field is not snatched away mid-word; once left, it shows the stored
 * value (also when the save was refused).
 */
function DraftField(p: { label: string; stored: string; placeholder?: string; numeric?: boolean; onEdit(text: string): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="text"
      inputMode={p.numeric ? 'numeric' : undefined}
      aria-label={p.label}
      placeholder={p.placeholder}
      value={draft ?? p.stored}
      onFocus={() => setDraft(p.stored)}
      onBlur={() => setDraft(null)}
      onChange={(e) => {
        setDraft(e.target.value);
        p.onEdit(e.target.value);
      }}
    />
  );
}

function SwitchRow(p: { label: string; checked: boolean; onChange(value: boolean): void }) {
  return (
    <div className="raid-switch-row">
      <span>{p.label}</span>
      <Switch label={p.label} checked={p.checked} onChange={p.onChange} />
    </div>
  );
}

export default function PreferencesDialog({ onClose }: { onClose(): void }) {
  const prefs = useRaidStore((s) => s.matchingPreferences);
  const save = (change: Partial<RaidMatchingPreferences>) =>
    void useRaidStore.getState().saveMatchingPreferences({ ...useRaidStore.getState().matchingPreferences, ...change });

  return (
    <div className="dialog-backdrop" data-testid="raid-prefs-backdrop" onClick={onClose}>
      <div className="card raid-prefs" role="dialog" aria-label="Matching Preferences" onClick={(e) => e.stopPropagation()}>
        <header className="raid-prefs-head">
          <div>
            <h2 className="raid-section-title">Matching Preferences</h2>
            <p className="raid-muted">Configure how raid candidates are selected</p>
          </div>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>

        <h3 className="raid-prefs-section">Quick Settings</h3>
        <SwitchRow
          label="Same Language Only"
          checked={prefs.requireSameLanguage}
          onChange={(v) => save({ requireSameLanguage: v })}
        />
        <SwitchRow label="Auto-Raid on End" checked={prefs.autoRaidOnEnd} onChange={(v) => save({ autoRaidOnEnd: v })} />
        <SwitchRow
          label="Auto-End Divede"
          checked={prefs.autoEndDivedeAfterRaid ?? false}
          onChange={(v) => save({ autoEndDivedeAfterRaid: v })}
        />

        <h3 className="raid-prefs-section">Viewer Range</h3>
        <div className="raid-range">
          <DraftField
            label="Min"
            numeric
            stored={String(prefs.viewerMin)}
            onEdit={(t) => save({ viewerMin: viewerBound(t, 'min') })}
          />
          <span>to</span>
          <DraftField
            label="Max"
            numeric
            stored={String(prefs.viewerMax)}
            onEdit={(t) => save({ viewerMax: viewerBound(t, 'max') })}
          />
        </div>

        <h3 className="raid-prefs-section">Priority Mode</h3>
        <select
          aria-label="Priority Mode"
          value={prefs.priorityPreset || 'mutual'}
          onChange={(e) => save({ priorityPreset: e.target.value })}
        >
          {PRIORITY_MODES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>

        <h3 className="raid-prefs-section">Content Filters</h3>
        <div className="raid-patterns">
          {PATTERN_FIELDS.map((f) => (
            <label key={f.key}>
              {f.label}
              <DraftField
                label={f.label}
                placeholder={f.placeholder}
                stored={joinPatterns(prefs[f.key])}
                onEdit={(t) => save({ [f.key]: splitPatterns(t) })}
              />
            </label>
          ))}
        </div>
      </div>
    </div>
  );
}
