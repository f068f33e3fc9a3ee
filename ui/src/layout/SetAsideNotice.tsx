// Tells the streamer, once, about each data file the back end found damaged and moved aside in
// this run: which file, where its copy is kept, and that the program went on from defaults.
import { useEffect, useState } from 'react';
import { getSetAsideFiles, SET_ASIDE_EVENT, type SetAsideFile } from '../api/app';
import { listen } from '../bridge';

// Copies already told on this page, so each comes once however often the layout mounts.
const told = new Set<string>();

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export default function SetAsideNotice() {
  const [files, setFiles] = useState<SetAsideFile[]>([]);

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    const add = (found: SetAsideFile[]) => {
      if (!mounted) return;
      const fresh = found.filter((f) => !told.has(f.copy));
      if (fresh.length === 0) return;
      for (const f of fresh) told.add(f.copy);
      setFiles((shown) => [...shown, ...fresh]);
    };
    // Listening before asking: a file moved aside while the answer is on its way still comes.
    void listen<SetAsideFile>(SET_ASIDE_EVENT, (e) => add([e.payload]))
      .then((u) => (mounted ? (unlisten = u) : u()))
      .then(() => getSetAsideFiles())
      .then(add)
      .catch((err) => console.error('Failed to get the set-aside files:', err));
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  if (files.length === 0) return null;
  return (
    <div className="set-aside-notice" role="alert">
      <ul>
        {files.map((f) => (
          <li key={f.copy}>
            <strong>{baseName(f.file)}</strong> was damaged, so defaults are in use for it. The damaged file is kept as{' '}
            <code>{f.copy}</code>.
          </li>
        ))}
      </ul>
      <button type="button" className="btn" onClick={() => setFiles([])}>
        Dismiss
      </button>
    </div>
  );
}
