// The Task List screen: the projects beside the selected project's tasks, the settings of the
// screen and the tasks overlay, and the button that opens focus mode.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { Focus, Settings } from 'lucide-react';
import { emit } from '../../bridge';
import { FOCUS_MODE_TOGGLE } from '../../focus/useFocusMode';
import ProjectSidebar from './ProjectSidebar';
import ProjectTasks from './ProjectTasks';
import SettingsDialog from './SettingsDialog';
import { taskListStore } from './store';
import './tasks.css';

export default function TaskListScreen() {
  const store = taskListStore.useNew();
  const settings = useStore(store, (s) => s.settings);
  const [settingsOpen, setSettingsOpen] = useState(false);

  useEffect(() => {
    void store.getState().load();
  }, [store]);

  return (
    <taskListStore.Provider value={store}>
      <div className="tasks-screen" data-screen="/tasks">
        <header className="screen-header tasks-header">
          <h1 className="screen-title">Task List</h1>
          <button type="button" className="btn" onClick={() => emit(FOCUS_MODE_TOGGLE)}>
            <Focus size={14} />
            Focus
          </button>
          <button
            type="button"
            className="btn btn-icon"
            title="Settings"
            aria-label="Settings"
            disabled={!settings}
            onClick={() => setSettingsOpen(true)}
          >
            <Settings size={16} />
          </button>
        </header>
        <div className="tasks-layout">
          <ProjectSidebar />
          <ProjectTasks />
        </div>
        {settingsOpen && settings && <SettingsDialog settings={settings} onClose={() => setSettingsOpen(false)} />}
      </div>
    </taskListStore.Provider>
  );
}
