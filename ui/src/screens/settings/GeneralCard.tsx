import { useState } from 'react';
import * as settingsApi from '../../api/settings';
import * as shell from '../../api/shell';
import type { DownloadEvent, OfferedUpdate } from '../../api/shell';
import { listen } from '../../bridge';
import { followDownload, type DownloadProgress } from '../../startup/updater';
import { errorText, reportFailure, useMessageStore } from '../../stores/messageStore';
import { usePlatformStore } from '../../stores/platformStore';
import { useSettingsStore } from '../../stores/settings';
import Card from './Card';
import { downloadPercent, isUpdatesNotSetUp, launchAtLoginLine, updateLine, type UpdateRowState } from './rules';
import { settingsScreenStore } from './store';
import Toggle from './Toggle';

// The issue tracker behind "Report a Bug"; a build can point it elsewhere.
const ISSUE_TRACKER_URL: string =
  (import.meta as { env?: Record<string, string | undefined> }).env?.VITE_ISSUE_TRACKER_URL ??
  'https://github.com/corvuline/corvuline/issues';

interface UpdateState {
  checking: boolean;
  offered: OfferedUpdate | null;
  upToDate: boolean;
  /** The download's progress while one runs. */
  percent: number | null;
  checkFailed: UpdateRowState['checkFailed'];
}

// Start at login, the replay buffer's automatic start, the update check and install, and the bug
// report link.
export default function GeneralCard() {
  const launchAtLogin = useSettingsStore((s) => s.settings.launchAtLogin);
  const autoStartReplayBuffer = useSettingsStore((s) => s.settings.autoStartReplayBuffer);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const platform = usePlatformStore((s) => s.platform);
  const version = settingsScreenStore.use((s) => s.version);
  const [update, setUpdate] = useState<UpdateState>({
    checking: false,
    offered: null,
    upToDate: false,
    percent: null,
    checkFailed: null,
  });

  // A check that could not be made offers nothing, and says so rather than "up to date".
  const checkUpdate = async () => {
    setUpdate((u) => ({ ...u, checking: true }));
    let offered: OfferedUpdate | null = null;
    let checkFailed: UpdateState['checkFailed'] = null;
    try {
      offered = await shell.checkForUpdate();
    } catch (err) {
      console.warn('[Updater] Check failed:', err);
      checkFailed = isUpdatesNotSetUp(err) ? 'not-set-up' : 'failed';
      if (checkFailed === 'failed') useMessageStore.getState().show(`Could not check for updates: ${errorText(err)}`);
    }
    setUpdate((u) => ({ ...u, checking: false, offered, upToDate: !offered && !checkFailed, checkFailed }));
  };

  const installUpdate = async () => {
    let progress: DownloadProgress = { total: null, downloaded: 0, finished: false };
    setUpdate((u) => ({ ...u, percent: 0 }));
    const unlisten = await listen<DownloadEvent>(shell.DOWNLOAD_PROGRESS_EVENT, ({ payload }) => {
      progress = followDownload(progress, payload);
      setUpdate((u) => ({ ...u, percent: downloadPercent(progress.downloaded, progress.total) }));
    });
    try {
      await shell.downloadAndInstallUpdate();
      await shell.restartApp();
    } catch (err) {
      reportFailure('Update install failed:', err);
      setUpdate((u) => ({ ...u, percent: null }));
    } finally {
      unlisten();
    }
  };

  const busy = update.checking || update.percent !== null;
  return (
    <Card title="General">
      <Toggle
        label="Launch at Login"
        line={launchAtLoginLine(platform)}
        value={launchAtLogin}
        onChange={(v) => setSetting('launchAtLogin', v)}
      />
      <Toggle
        label="Auto-start Replay Buffer"
        line="Enable Replay Buffer when OBS connects"
        value={autoStartReplayBuffer}
        onChange={(v) => setSetting('autoStartReplayBuffer', v)}
      />
      <div className="settings-row" data-row="Check for Updates">
        <div className="row-text">
          <div className="row-name">Check for Updates</div>
          <div className="row-description">{updateLine({ ...update, version, offered: update.offered?.version ?? null })}</div>
        </div>
        <button
          className={`btn${update.offered ? ' btn-primary' : ''}`}
          disabled={busy}
          aria-busy={busy}
          onClick={update.offered ? installUpdate : checkUpdate}
        >
          {update.offered ? 'Install & Restart' : 'Check'}
        </button>
      </div>
      <div className="settings-row" data-row="Report a Bug">
        <div className="row-text">
          <div className="row-name">Report a Bug</div>
          <div className="row-description">Help us improve Corvuline</div>
        </div>
        <button
          className="btn"
          onClick={() => settingsApi.openUrl(ISSUE_TRACKER_URL).catch((err) => reportFailure('Failed to open URL:', err))}
        >
          Open
        </button>
      </div>
    </Card>
  );
}
