import { Pencil, Search, Trash2 } from 'lucide-react';
import { filterCategories, filterRewards, formatCost } from './rules';
import { pointsScreenStore } from './store';

export default function RewardsTab() {
  const rewards = pointsScreenStore.use((s) => s.rewards);
  const search = pointsScreenStore.use((s) => s.search);
  const colorFilter = pointsScreenStore.use((s) => s.colorFilter);
  const selectedId = pointsScreenStore.use((s) => s.selectedId);
  const { setSearch, setColorFilter, select, openEdit, askDelete } = pointsScreenStore.useApi().getState();
  const shown = filterRewards(rewards, search, colorFilter);

  return (
    <section className="card points-card" data-card="Rewards">
      <div className="points-search">
        <Search size={16} aria-hidden="true" />
        <input placeholder="Search rewards..." value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div className="points-filters">
        <button
          type="button"
          className={`points-filter${colorFilter === null ? ' active' : ''}`}
          onClick={() => setColorFilter(null)}
        >
          All
        </button>
        {filterCategories(rewards).map((c) => (
          <button
            key={c.id}
            type="button"
            className={`points-filter${colorFilter === c.color ? ' active' : ''}`}
            data-filter={c.id}
            onClick={() => setColorFilter(c.color)}
          >
            <span className="points-filter-dot" style={{ background: c.color }} aria-hidden="true" />
            {c.label}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p className="points-empty">No rewards found</p>
      ) : (
        <ul className="points-rows">
          {shown.map((r) => (
            <li
              key={r.id}
              className={`points-row points-reward${selectedId === r.id ? ' selected' : ''}`}
              data-reward={r.id}
              onClick={() => select(r.id)}
            >
              <span className="points-swatch" style={{ background: r.background_color }} aria-hidden="true" />
              <div className="points-row-text">
                <div className="points-row-title">{r.title}</div>
                {r.description && <div className="points-row-line">{r.description}</div>}
              </div>
              <div className="points-cost">{formatCost(r.cost)}</div>
              <button
                type="button"
                className="btn btn-icon"
                aria-label="Edit"
                onClick={(e) => {
                  e.stopPropagation();
                  openEdit(r);
                }}
              >
                <Pencil size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="btn btn-icon"
                aria-label="Delete"
                onClick={(e) => {
                  e.stopPropagation();
                  askDelete(r);
                }}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
