import { useState } from 'react';
import { useSettingsContext } from './settingsContext.js';
import { useEventListener } from './useEventListener.js';
import { initialTab, isTabKey } from './settingsTabs.js';
import { SettingsWindowFrame } from './SettingsWindowFrame.jsx';
import { GeneralTab } from './tabs/GeneralTab.jsx';
import { EmptyTab } from './tabs/EmptyTab.jsx';

function ActiveTab({ tab }) {
  if (tab === 'general') return <GeneralTab />;
  return (
    <div className="flex flex-col gap-6">
      <EmptyTab tab={tab} />
    </div>
  );
}

export function SettingsTabRouter() {
  const { loading, settings } = useSettingsContext();
  const [activeTab, setActiveTab] = useState(() => initialTab(window.location.search));

  useEventListener('navigate-to-tab', (payload) => {
    if (isTabKey(payload)) setActiveTab(payload);
  });

  if (loading && settings === null) {
    return (
      <div className="flex h-full w-full items-center justify-center text-sm text-white/60" data-page="settings">
        Loading settings...
      </div>
    );
  }
  return (
    <SettingsWindowFrame activeTab={activeTab} onSelectTab={setActiveTab}>
      <ActiveTab tab={activeTab} />
    </SettingsWindowFrame>
  );
}
