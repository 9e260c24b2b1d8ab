import { useEffect } from 'react';
import { getCurrentWindow, LogicalSize } from '../../shell/index.js';
import { DRAG_REGION_ATTRIBUTE, useInteractionTrace } from '../../design/ResinDesign.jsx';
import { WindowControls } from '../../components/WindowControls.jsx';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

function StepDots({ currentStep, totalSteps }) {
  return (
    <div className="flex items-center justify-center gap-2" data-step-dots>
      {Array.from({ length: totalSteps }, (_, index) => {
        const step = index + 1;
        const state = step === currentStep ? 'current' : step < currentStep ? 'done' : 'later';
        const look = {
          current: 'w-8 bg-[var(--accent-main)]',
          done: 'w-2 bg-[var(--accent-main)] opacity-50',
          later: 'w-2 bg-white/10',
        }[state];
        return <span key={step} className={`h-2 rounded-full transition-all duration-300 ${look}`} data-dot={state} />;
      })}
    </div>
  );
}

export function OnboardingFrame({ currentStep, totalSteps, banner, children }) {
  useInteractionTrace('onboarding-window');
  useEffect(() => {
    getCurrentWindow().setSize(new LogicalSize(740, 560))
      .catch((error) => console.warn('Failed to set onboarding window size:', error));
  }, []);
  return (
    <div className="resin-body" data-page="onboarding">
      <div className="window-stack onboarding-resin-window">
        <div className="window-inner flex-col onboarding-resin">
          <div className="grain" />
          <div className="window-drag-region window-drag-region-onboarding" {...dragRegion} />
          <WindowControls closeWith="close" />
          {/* Wide side padding: the window buttons sit in the top corner above the header, at either side. */}
          <header className="grid grid-cols-3 items-center px-20 pt-6 pb-4">
            <div />
            <StepDots currentStep={currentStep} totalSteps={totalSteps} />
            <h1 className="text-right text-lg font-bold"><span className="text-white">Cor</span><span className="text-[var(--accent-main)]">vane</span></h1>
          </header>
          <div className="h-px bg-white/10" />
          {banner && (
            <div className="absolute top-4 left-1/2 z-50 -translate-x-1/2 rounded-lg bg-red-500/90 px-4 py-2 text-sm text-white" role="alert" data-banner>
              {banner}
            </div>
          )}
          <div className="onboarding-step-area">{children}</div>
        </div>
      </div>
    </div>
  );
}
