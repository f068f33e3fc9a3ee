import { useRef, useState } from 'react';
import * as twitch from '../../api/twitch';
import type { Category } from '../../api/twitch';
import { errorText, useMessageStore } from '../../stores/messageStore';
import { dashboardStore, type Channel } from './store';
import { MIN_CATEGORY_QUERY, joinTags, splitTags } from './format';

/** The editor of the title, the category (picked from a search) and the tags, filled from `channel`. */
export default function ChannelEditor({ channel, onClose }: { channel: Channel; onClose(): void }) {
  const saveChannel = dashboardStore.use((s) => s.saveChannel);
  const [title, setTitle] = useState(channel.title);
  const [categoryQuery, setCategoryQuery] = useState(channel.gameName);
  const [chosenCategory, setChosenCategory] = useState<Pick<Category, 'id' | 'name'> | null>(
    channel.gameId ? { id: channel.gameId, name: channel.gameName } : null,
  );
  const [tagsText, setTagsText] = useState(joinTags(channel.tags));
  const [categoryResults, setCategoryResults] = useState<Category[]>([]);
  const [showResults, setShowResults] = useState(false);
  const [saving, setSaving] = useState(false);
  // The text of the latest search: an answer to an earlier one that arrives late is dropped.
  const latestQuery = useRef('');

  const searchCategory = async (text: string) => {
    setCategoryQuery(text);
    latestQuery.current = text;
    if (text.length < MIN_CATEGORY_QUERY) {
      setCategoryResults([]);
      setShowResults(false);
      return;
    }
    try {
      const results = await twitch.searchCategories(text);
      if (latestQuery.current !== text) return;
      const list = Array.isArray(results) ? results : [];
      setCategoryResults(list);
      setShowResults(list.length > 0);
    } catch (err) {
      console.error('Failed to search categories:', err);
    }
  };

  const chooseCategory = (category: Category) => {
    setChosenCategory({ id: category.id, name: category.name });
    setCategoryQuery(category.name);
    setShowResults(false);
  };

  const save = async () => {
    console.log('[Dashboard] Saving channel info...');
    setSaving(true);
    const tags = splitTags(tagsText);
    try {
      await saveChannel({ title: title || null, gameId: chosenCategory?.id ?? null, tags: tags.length > 0 ? tags : null });
      onClose();
    } catch (err) {
      console.error('[Dashboard] Failed to update channel info:', err);
      useMessageStore.getState().show(`Failed to save: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="channel-editor">
      <label className="field">
        <span>Divede Title</span>
        <input type="text" value={title} placeholder="Enter stream title..." onChange={(e) => setTitle(e.target.value)} />
      </label>
      <div className="field category-field">
        <label htmlFor="dashboard-category">Category</label>
        <input
          id="dashboard-category"
          type="text"
          value={categoryQuery}
          placeholder="Search category..."
          autoComplete="off"
          onChange={(e) => void searchCategory(e.target.value)}
          onFocus={() => categoryResults.length > 0 && setShowResults(true)}
        />
        {showResults && (
          <ul className="category-results" role="listbox" aria-label="Categories">
            {categoryResults.map((category) => (
              <li
                key={category.id}
                role="option"
                aria-selected={chosenCategory?.id === category.id}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => chooseCategory(category)}
              >
                {category.name}
              </li>
            ))}
          </ul>
        )}
      </div>
      <label className="field">
        <span>Tags (comma separated)</span>
        <input
          type="text"
          value={tagsText}
          placeholder="english, coding, creative..."
          onChange={(e) => setTagsText(e.target.value)}
        />
        <small className="field-hint">Max 10 tags, 25 characters each</small>
      </label>
      <div className="editor-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          data-testid="save-channel"
          disabled={saving}
          onClick={() => void save()}
        >
          {saving ? 'Saving...' : 'Save'}
        </button>
      </div>
    </div>
  );
}
