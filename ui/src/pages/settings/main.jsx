import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../styles/globals.css';
import { SettingsApp } from './SettingsApp.jsx';
import { PerformanceMonitor } from '../../components/PerformanceMonitor.jsx';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <SettingsApp />
    <PerformanceMonitor />
  </StrictMode>,
);
