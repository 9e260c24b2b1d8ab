import { useEffect, useRef, useState } from 'react';
import { useEventListener } from './useEventListener.js';
import { checkedPayload, isMessagePayload } from './eventPayloads.js';

const ERROR_PAYLOAD = (payload) => isMessagePayload(payload, ['title', 'message', 'details']);
import { WarningIcon } from '../../components/icons.jsx';

export function CriticalErrorDialog() {
  const [dialog, setDialog] = useState(null);
  const [showDetails, setShowDetails] = useState(false);
  const okButton = useRef(null);

  useEventListener('critical-error', checkedPayload('critical-error', ERROR_PAYLOAD, (payload) => {
    setDialog(payload);
    setShowDetails(false);
  }));

  const open = dialog !== null;
  useEffect(() => {
    if (!open) return undefined;
    okButton.current?.focus();
    const onKeyDown = (event) => {
      if (event.key === 'Escape') setDialog(null);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open]);

  if (!open) return null;
  return (
    <div className="fixed inset-0 z-[2000] flex items-center justify-center bg-black/50 p-6 [font-family:var(--font-ui)]"
      onClick={(event) => event.target === event.currentTarget && setDialog(null)}>
      <div role="dialog" aria-modal="true" aria-labelledby="error-dialog-title"
        className="w-full max-w-lg rounded-xl border border-white/10 bg-neutral-900 p-6 text-white shadow-2xl">
        <div className="flex items-start gap-3">
          <WarningIcon size={24} className="shrink-0 text-red-400" />
          <div className="min-w-0 flex-1">
            <h2 id="error-dialog-title" className="text-lg font-semibold">{dialog.title}</h2>
            <p className="mt-2 text-sm whitespace-pre-wrap break-words text-white/80">{dialog.message}</p>
            {dialog.details && (
              <div className="mt-3">
                <button type="button" className="text-xs text-white/60 underline hover:text-white"
                  onClick={() => setShowDetails((shown) => !shown)}>
                  {showDetails ? 'Hide Details' : 'Show Details'}
                </button>
                {showDetails && (
                  <pre className="mt-2 max-h-40 overflow-auto rounded bg-black/60 p-3 font-mono text-xs whitespace-pre-wrap break-words text-white/70">
                    {dialog.details}
                  </pre>
                )}
              </div>
            )}
          </div>
        </div>
        <div className="mt-6 flex justify-end">
          <button ref={okButton} type="button" className="resin-btn" onClick={() => setDialog(null)}>OK</button>
        </div>
      </div>
    </div>
  );
}
