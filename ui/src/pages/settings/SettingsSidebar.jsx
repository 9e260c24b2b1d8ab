import { useSettingsContext } from './settingsContext.js';
import { SETTINGS_TABS, tabBadge } from './settingsTabs.js';

// Drawn unclipped: where neither Menlo nor Consolas exists, the monospace font that stands in
// (DejaVu Sans Mono on most Linux desktops) is wider, and its first glyph reaches past the view box.
function Logo() {
  return (
    <svg viewBox="0 0 512 512" overflow="visible" aria-hidden="true">
      <text x="50%" y="54%" textAnchor="middle" dominantBaseline="middle"
        fontFamily="Menlo, Consolas, 'DejaVu Sans Mono', 'Liberation Mono', 'Noto Sans Mono', monospace"
        fontWeight="bold" fontSize="456" letterSpacing="-18">
        <tspan fill="#ffffff">C</tspan>
        <tspan fill="#ea580c">V</tspan>
      </text>
    </svg>
  );
}

export function SettingsSidebar({ activeTab, onSelectTab }) {
  const { missingPermissions, updaterState } = useSettingsContext();
  const onKeyDown = (event, key) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onSelectTab(key);
  };
  return (
    <aside className="resin-sidebar">
      <nav className="resin-sidebar-nav">
        {SETTINGS_TABS.map(({ key, label }) => {
          const badge = tabBadge(key, missingPermissions, updaterState.availableUpdate);
          return (
            <div key={key} className={key === activeTab ? 'nav-item active' : 'nav-item'} role="button" tabIndex={0}
              data-tab={key} onClick={() => onSelectTab(key)} onKeyDown={(event) => onKeyDown(event, key)}>
              <span>{label}</span>
              {badge && <span className="nav-item-warning" aria-label={badge} title={badge}>!</span>}
            </div>
          );
        })}
      </nav>
      <div className="resin-sidebar-logo" aria-hidden="true">
        <Logo />
      </div>
    </aside>
  );
}
