import { useCallback, useEffect, useState } from 'react';
import { getCurrentWindow, invoke } from '../../shell/index.js';
import { useSmartWindowDrag } from '../../design/ResinDesign.jsx';
import { OnboardingFrame } from './OnboardingFrame.jsx';
import { useEventListener } from '../settings/useEventListener.js';
import { checkedPayload, isRecord } from '../settings/eventPayloads.js';
import { WelcomeStep } from './steps/WelcomeStep.jsx';
import { PermissionsStep } from './steps/PermissionsStep.jsx';
import { ModelStep } from './steps/ModelStep.jsx';
import { LanguageStep } from './steps/LanguageStep.jsx';
import { HotkeyStep } from './steps/HotkeyStep.jsx';
import { CompleteStep } from './steps/CompleteStep.jsx';

export const ONBOARDING_STEPS = ['welcome', 'permissions', 'model', 'language', 'hotkey', 'complete'];

export function OnboardingApp() {
  const [step, setStep] = useState('welcome');
  const [settings, setSettings] = useState(null);
  const [error, setError] = useState(null);
  useSmartWindowDrag();

  useEffect(() => {
    invoke('get_settings').then(setSettings).catch((failure) => console.error('Failed to load settings:', failure));
  }, []);
  // The record follows the core: a step that mounts again (Back, then Continue) shows what was saved
  // meanwhile, the hotkey changed in the hotkey step included.
  useEventListener('settings-changed', checkedPayload('settings-changed', isRecord, (payload) => {
    setSettings((current) => (current === null ? current : payload));
  }));

  const index = ONBOARDING_STEPS.indexOf(step);
  const onNext = useCallback(() => setStep((current) => ONBOARDING_STEPS[Math.min(ONBOARDING_STEPS.indexOf(current) + 1, ONBOARDING_STEPS.length - 1)]), []);
  const onBack = useCallback(() => setStep((current) => ONBOARDING_STEPS[Math.max(ONBOARDING_STEPS.indexOf(current) - 1, 0)]), []);
  const onSettingsChange = useCallback((next) => setSettings(next), []);

  const finish = async () => {
    try {
      await invoke('update_setting', { key: 'onboarding_completed', value: true });
      await getCurrentWindow().close();
    } catch (failure) {
      console.error('Failed to complete onboarding:', failure);
      setError('Failed to complete onboarding');
    }
  };

  if (settings === null) {
    return (
      <OnboardingFrame currentStep={0} totalSteps={ONBOARDING_STEPS.length}>
        <div className="text-sm text-white/60">Loading...</div>
      </OnboardingFrame>
    );
  }
  const stepProps = { settings, onNext, onBack, onSettingsChange };
  return (
    <OnboardingFrame currentStep={index + 1} totalSteps={ONBOARDING_STEPS.length} banner={error}>
      {step === 'welcome' && <WelcomeStep onNext={onNext} />}
      {step === 'permissions' && <PermissionsStep onNext={onNext} onBack={onBack} />}
      {step === 'model' && <ModelStep {...stepProps} />}
      {step === 'language' && <LanguageStep {...stepProps} />}
      {step === 'hotkey' && <HotkeyStep initialHotkey={settings.hotkey} onNext={onNext} onBack={onBack} />}
      {step === 'complete' && <CompleteStep onComplete={finish} />}
    </OnboardingFrame>
  );
}
