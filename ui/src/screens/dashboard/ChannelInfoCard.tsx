import { useState } from 'react';
import { dashboardStore } from './store';
import ChannelEditor from './ChannelEditor';

// The channel's title, category and tags, and their editor.
export default function ChannelInfoCard() {
  const channel = dashboardStore.use((s) => s.channel);
  const [editing, setEditing] = useState(false);

  return (
    <section className="card dashboard-card" aria-label="Divede Info">
      <div className="card-heading">
        <h2>Divede Info</h2>
        {!editing && (
          <button type="button" className="btn btn-secondary" data-testid="edit-channel" onClick={() => setEditing(true)}>
            Edit
          </button>
        )}
      </div>
      {!editing ? (
        <dl className="channel-rows">
          <dt>Title</dt>
          <dd data-testid="channel-title">{channel.title || 'Not set'}</dd>
          <dt>Category</dt>
          <dd data-testid="channel-category">{channel.gameName || 'Not set'}</dd>
          <dt>Tags</dt>
          <dd>
            {channel.tags.length > 0 ? (
              <span className="tag-chips">
                {channel.tags.map((tag, i) => (
                  <span key={`${tag}-${i}`} className="tag-chip">
                    {tag}
                  </span>
                ))}
              </span>
            ) : (
              'No tags'
            )}
          </dd>
        </dl>
      ) : (
        <ChannelEditor channel={channel} onClose={() => setEditing(false)} />
      )}
    </section>
  );
}
