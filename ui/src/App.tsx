import { useEffect, useState } from 'react';
import { invoke } from './bridge';

export default function App() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke<string>('get_app_version')
      .then((v) => live && setVersion(v))
      .catch((err) => console.error('get_app_version failed:', err));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main>
      <h1>Corvuline</h1>
      {version !== null && <p data-testid="app-version">Version {version}</p>}
    </main>
  );
}
