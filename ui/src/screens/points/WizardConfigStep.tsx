import { HelpCircle, X } from 'lucide-react';
import WizardAutomationPanel from './WizardAutomationPanel';
import WizardDivedeControlPanel from './WizardDivedeControlPanel';
import WizardGamesPanel from './WizardGamesPanel';
import WizardSmartHomePanel from './WizardSmartHomePanel';
import WizardTtsPanel from './WizardTtsPanel';
import { canCreate, configHeading, digitsOnly, optionalDigits, titlePlaceholder, type CategoryId } from './rules';
import { pointsScreenStore } from './store';

export default function WizardConfigStep({ category }: { category: CategoryId }) {
  const { form, creating, hueAvailable, obsAvailable } = pointsScreenStore.use((s) => s.wizard);
  const { setForm, backToCategories, closeWizard, create } = pointsScreenStore.useApi().getState();
  const heading = configHeading(category);
  return (
    <>
      <header className="points-wizard-header">
        <div>
          <h2 className="points-card-title">{heading.title}</h2>
          <p className="points-line">{heading.line}</p>
        </div>
        <label className="points-wizard-cost">
          Cost
          <input inputMode="numeric" value={String(form.cost)} onChange={(e) => setForm({ cost: digitsOnly(e.target.value) })} />
        </label>
        <span className="points-swatch" style={{ background: form.background_color }} aria-label="Reward colour" />
        <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeWizard}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <label>
        Reward Title
        <input placeholder={titlePlaceholder(category)} value={form.title} onChange={(e) => setForm({ title: e.target.value })} />
      </label>
      <label>
        <span>
          Description <small>internal only</small>
        </span>
        <input
          placeholder="Notes for yourself (not shown on Twitch)"
          value={form.description}
          onChange={(e) => setForm({ description: e.target.value })}
        />
      </label>
      <label>
        <span className="points-inline">
          User Prompt
          <span title="Shown to viewers when they redeem this reward">
            <HelpCircle size={14} aria-label="?" />
          </span>
        </span>
        <input
          placeholder="e.g., Enter your message..."
          value={form.prompt}
          onChange={(e) => setForm({ prompt: e.target.value })}
        />
      </label>
      {category === 'smarthome' && <WizardSmartHomePanel />}
      {category === 'tts' && <WizardTtsPanel />}
      {category === 'games' && <WizardGamesPanel />}
      {category === 'automation' && <WizardAutomationPanel />}
      {category === 'interruption' && <WizardDivedeControlPanel />}
      <div className="points-dialog-pair">
        <label>
          Max Per Divede
          <input
            inputMode="numeric"
            placeholder="Unlimited"
            value={form.max_per_divede ?? ''}
            onChange={(e) => setForm({ max_per_divede: optionalDigits(e.target.value) })}
          />
        </label>
        <label>
          Max Per User
          <input
            inputMode="numeric"
            placeholder="Unlimited"
            value={form.max_per_user ?? ''}
            onChange={(e) => setForm({ max_per_user: optionalDigits(e.target.value) })}
          />
        </label>
      </div>
      <div className="dialog-buttons">
        <button type="button" className="btn" onClick={backToCategories}>
          Back
        </button>
        <button
          type="button"
          className="btn btn-primary"
          data-testid="create-reward"
          disabled={creating || !canCreate(category, form, hueAvailable, obsAvailable)}
          onClick={() => void create()}
        >
          {creating ? 'Creating...' : 'Create Reward'}
        </button>
      </div>
    </>
  );
}
