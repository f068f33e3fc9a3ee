import { CATEGORIES } from './rules';
import { pointsScreenStore } from './store';

export default function WizardCategoryStep() {
  const chooseCategory = pointsScreenStore.use((s) => s.chooseCategory);
  return (
    <>
      <h2 className="points-card-title">Choose Channel Redemption Type</h2>
      <p className="points-line">Select the type of reward you want to create</p>
      <div className="points-categories">
        {CATEGORIES.map(({ id, label, color, icon: Icon, description, available }) => (
          <button
            key={id}
            type="button"
            className={`points-category${available ? '' : ' soon'}`}
            data-category={id}
            aria-disabled={!available}
            onClick={() => available && chooseCategory(id)}
          >
            <Icon size={22} color={color} aria-hidden="true" />
            <span className="points-category-label">{label}</span>
            <span className="points-category-line">{description}</span>
            {!available && <span className="points-soon">Coming Soon</span>}
          </button>
        ))}
      </div>
    </>
  );
}
