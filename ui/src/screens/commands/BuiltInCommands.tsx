// The fixed reference list of the commands the chat listener answers itself.
const BUILT_IN = [
  {
    group: 'Twitch',
    rows: [
      ['!poll', 'Create a Twitch Poll', 'Mod'],
      ['!predict', 'Create a Prediction', 'Mod'],
    ],
  },
  {
    group: 'Games',
    rows: [
      ['!guess', 'Word Rush guess', 'All'],
      ['!watch', 'Add YouTube to queue', 'All'],
    ],
  },
  {
    group: 'Music',
    rows: [
      ['!sr', 'Request a song', 'All'],
      ['!song', 'Show current song', 'All'],
      ['!skip', 'Skip current song', 'Mod'],
      ['!queue', 'Show song queue', 'All'],
      ['!volume', 'Set music volume', 'Mod'],
    ],
  },
] as const;

export default function BuiltInCommands() {
  return (
    <section className="card commands-section">
      <h2>Built-in Commands</h2>
      {BUILT_IN.map(({ group, rows }) => (
        <div key={group} className="commands-builtin-group">
          <h3>{group}</h3>
          <ul>
            {rows.map(([trigger, text, who]) => (
              <li key={trigger} className="commands-builtin-row">
                <code className="commands-badge commands-badge-builtin">{trigger}</code>
                <span>{text}</span>
                <span className="commands-who">{who}</span>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
