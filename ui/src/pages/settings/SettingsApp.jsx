import { SettingsProvider } from './SettingsProvider.jsx';
import { SettingsTabRouter } from './SettingsTabRouter.jsx';
import { ToastStack } from './ToastStack.jsx';
import { CriticalErrorDialog } from './CriticalErrorDialog.jsx';

export function SettingsApp() {
  return (
    <SettingsProvider>
      <SettingsTabRouter />
      <ToastStack />
      <CriticalErrorDialog />
    </SettingsProvider>
  );
}
