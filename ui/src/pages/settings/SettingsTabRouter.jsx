import { useState } from 'react';
import { useSettingsContext } from './settingsContext.js';
import { useEventListener } from './useEventListener.js';
import { initialTab, isTabKey } from './settingsTabs.js';
import { SettingsWindowFrame } from './SettingsWindowFrame.jsx';
import { GeneralTab } from './tabs/GeneralTab.jsx';
import { ModelTab } from './tabs/ModelTab.jsx';
import { AudioTab } from './tabs/AudioTab.jsx';
import { HistoryTab } from './tabs/HistoryTab.jsx';
import { VocabularyTab } from './tabs/VocabularyTab.jsx';
import { AdvancedTab } from './tabs/AdvancedTab.jsx';
import { DiagnosticsTab } from './tabs/DiagnosticsTab.jsx';

const TAB_COMPONENTS = {
  general: GeneralTab,
  model: ModelTab,
  audio: AudioTab,
  history: HistoryTab,
  vocabulary: VocabularyTab,
  advanced: AdvancedTab,
  diagnostics: DiagnosticsTab,
};

function ActiveTab({ tab }) {
  const Component = TAB_COMPONENTS[tab];
  return <Component />;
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
