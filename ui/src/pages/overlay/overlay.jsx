import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../styles/globals.css';
import './overlay.css';
import { RecordingOverlay } from './RecordingOverlay.jsx';
import { PerformanceMonitor } from '../../components/PerformanceMonitor.jsx';

createRoot(document.getElementById('overlay-root')).render(
  <StrictMode>
    <RecordingOverlay />
    <PerformanceMonitor />
  </StrictMode>,
);
