import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../styles/globals.css';
import { OnboardingApp } from './OnboardingApp.jsx';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <OnboardingApp />
  </StrictMode>,
);
