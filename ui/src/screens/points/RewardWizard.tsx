// The two steps of a new reward: its kind, then its form; a click beside the dialog closes it.
import WizardCategoryStep from './WizardCategoryStep';
import WizardConfigStep from './WizardConfigStep';
import { pointsScreenStore } from './store';

export default function RewardWizard() {
  const { open, step, category } = pointsScreenStore.use((s) => s.wizard);
  const closeWizard = pointsScreenStore.use((s) => s.closeWizard);
  if (!open) return null;
  return (
    <div className="dialog-backdrop" onClick={closeWizard}>
      <div className="card dialog points-wizard" role="dialog" aria-label="New Reward" onClick={(e) => e.stopPropagation()}>
        {step === 'config' && category ? <WizardConfigStep category={category} /> : <WizardCategoryStep />}
      </div>
    </div>
  );
}
