import { bindingUnavailable } from './useBindingStatus.js';

// Says that the hotkey does not work, why, and what to do; nothing while it is registered.
export function HotkeyInUseNotice({ status, hotkeyLabel }) {
  if (!bindingUnavailable(status)) return null;
  const inUse = status.state === 'in_use';
  return (
    <div className="mb-4 rounded-lg border border-amber-500/40 bg-amber-500/10 px-4 py-3 text-sm text-amber-200"
      role="alert" data-hotkey-in-use={status.state}>
      <div className="font-semibold">
        {inUse ? `${hotkeyLabel} is already in use by another program.` : `${hotkeyLabel} could not be registered.`}
      </div>
      {status.error && <div className="mt-1 text-xs text-amber-200/80" data-hotkey-in-use-reason>{status.error}</div>}
      <div className="mt-1">Click the hotkey to choose another key.</div>
    </div>
  );
}
