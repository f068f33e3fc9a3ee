import { useState } from 'react';
import { Search } from 'lucide-react';
import { searchHelp } from './search';

export default function HelpScreen() {
  const [query, setQuery] = useState('');
  const groups = searchHelp(query);

  return (
    <div className="help-screen" data-screen="/help">
      <header className="screen-header">
        <h1 className="screen-title">Feature Guide</h1>
        <p className="screen-subtitle">Learn about all the features in Corvuline</p>
      </header>

      <label className="help-search">
        <Search size={16} aria-hidden="true" />
        <input type="search" placeholder="Search features..." value={query} onChange={(e) => setQuery(e.target.value)} />
      </label>

      {groups.map(({ group, entries }) => (
        <section key={group} className="help-group" data-group={group}>
          {group !== 'Main' && <h2 className="help-group-title">{group}</h2>}
          <div className="help-cards">
            {entries.map(({ name, description, icon: Icon }) => (
              <article key={name} className="card help-card" data-feature={name}>
                <div className="help-card-icon">
                  <Icon size={20} aria-hidden="true" />
                </div>
                <div>
                  <h3 className="help-card-name">{name}</h3>
                  <p className="help-card-description">{description}</p>
                </div>
              </article>
            ))}
          </div>
        </section>
      ))}

      {groups.length === 0 && (
        <div className="card help-empty" data-testid="help-no-match">
          No features match "{query}"
        </div>
      )}
    </div>
  );
}
