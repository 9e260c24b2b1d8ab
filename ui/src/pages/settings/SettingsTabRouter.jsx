import { useEffect, useState } from 'react';
import { useSettingsContext } from './settingsContext.js';
import { useEventListener } from './useEventListener.js';
import { initialTab, isTabKey, pageStorage, rememberTab } from './settingsTabs.js';
import { SettingsWindowFrame } from './SettingsWindowFrame.jsx';
import { TabErrorBoundary } from './TabErrorBoundary.jsx';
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
  return (
    <TabErrorBoundary key={tab} tab={tab}>
      <Component />
    </TabErrorBoundary>
  );
}

export function SettingsTabRouter() {
  const { loading, settings } = useSettingsContext();
  const [activeTab, setActiveTab] = useState(() => initialTab(window.location.search, pageStorage()));
  useEffect(() => rememberTab(pageStorage(), activeTab), [activeTab]);
  useEventListener('navigate-to-tab', (payload) => {
    if (isTabKey(payload)) setActiveTab(payload);
  });

  // The frame is drawn at once, so the window shows the card rather than a bare text on black.
  if (loading && settings === null) {
    return (
      <SettingsWindowFrame activeTab={activeTab} onSelectTab={setActiveTab}>
        <div className="resin-empty-state" data-settings-loading>Loading settings...</div>
      </SettingsWindowFrame>
    );
  }
  return (
    <SettingsWindowFrame activeTab={activeTab} onSelectTab={setActiveTab}>
      <ActiveTab tab={activeTab} />
    </SettingsWindowFrame>
  );
}
