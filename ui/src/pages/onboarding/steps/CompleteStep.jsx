import { CheckIcon } from '../../../components/icons.jsx';

export function CompleteStep({ onComplete }) {
  return (
    <div className="flex w-full max-w-md flex-col items-center text-center" data-step="complete">
      <div className="flex h-20 w-20 items-center justify-center rounded-full bg-green-500/20 text-green-400"><CheckIcon size={40} /></div>
      <h2 className="mt-4 text-2xl font-bold">You're All Set!</h2>
      <p className="mt-1 text-sm text-white/50">Corvane is ready to use.</p>
      <div className="mt-4 w-full rounded-lg bg-white/5 px-4 py-3 text-xs text-white/50">
        <div>Minimizing to system tray...</div>
        <div>Use your hotkey to start speaking anywhere.</div>
      </div>
      {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
      <button type="button" className="resin-btn mt-6 w-full" autoFocus onClick={onComplete}>Finish &amp; Minimize</button>
    </div>
  );
}
