import { settingsScreenStore } from './store';

// The OBS WebSocket connection: host, port and password.
export default function ObsDialog() {
  const form = settingsScreenStore.use((s) => s.obsForm);
  const busy = settingsScreenStore.use((s) => s.obsBusy);
  const error = settingsScreenStore.use((s) => s.obsError);
  const { setObsForm, setObsDialog, connectObs } = settingsScreenStore.useApi().getState();
  return (
    <div className="dialog-backdrop">
      <div className="card dialog" role="dialog" aria-label="OBS Studio">
        <h2>OBS Studio</h2>
        <p className="row-description">Configure WebSocket connection</p>
        <label>
          Host
          <input placeholder="localhost" value={form.host} onChange={(e) => setObsForm({ host: e.target.value })} />
        </label>
        <small>Usually localhost for local OBS</small>
        <label>
          Port
          <input placeholder="4455" value={form.port} onChange={(e) => setObsForm({ port: e.target.value })} />
        </label>
        <small>Default OBS WebSocket port is 4455</small>
        <label>
          Password
          <input
            type="password"
            placeholder="Enter password"
            value={form.password}
            onChange={(e) => setObsForm({ password: e.target.value })}
          />
        </label>
        <small>Leave empty if authentication is disabled</small>
        {error && <div className="row-error">{error}</div>}
        <div className="dialog-buttons">
          <button className="btn" onClick={() => setObsDialog(false)}>
            Cancel
          </button>
          <button className="btn btn-primary" disabled={busy} onClick={connectObs}>
            {busy ? 'Connecting...' : 'Connect'}
          </button>
        </div>
      </div>
    </div>
  );
}
