import { pointsScreenStore } from './store';

// "Automation Settings": which of the enabled automations the reward runs; choosing one names
// the reward after it.
export default function WizardAutomationPanel() {
  const automations = pointsScreenStore.use((s) => s.wizard.automations);
  const chosen = pointsScreenStore.use((s) => s.wizard.form.automation_id);
  const setForm = pointsScreenStore.use((s) => s.setForm);
  const enabled = automations.filter((a) => a.enabled);
  const choose = (id: string) => {
    const automation = enabled.find((a) => a.id === id);
    setForm(automation ? { automation_id: automation.id, title: `Trigger: ${automation.name}` } : { automation_id: null });
  };
  return (
    <fieldset className="points-panel" data-panel="automation">
      <legend>Automation Settings</legend>
      <label>
        Select Automation
        <select data-field="automation" value={chosen ?? ''} onChange={(e) => choose(e.target.value)}>
          <option value="">Select an automation...</option>
          {enabled.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name}
            </option>
          ))}
        </select>
      </label>
      {automations.length === 0 && (
        <p className="points-note">No automations configured. Create automations in the Automations page first.</p>
      )}
      {chosen !== null && (
        <p className="points-note">🚀 When this reward is redeemed, the selected automation will be triggered.</p>
      )}
    </fieldset>
  );
}
