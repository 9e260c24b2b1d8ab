import { createContext, useContext } from 'react';

export const SettingsContext = createContext(null);

export function useSettingsContext() {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettingsContext must be used within SettingsProvider');
  return value;
}
