import { useCallback, useEffect, useRef, useState } from 'react';
import { useEventListener } from './useEventListener.js';
import { checkedPayload, isMessagePayload } from './eventPayloads.js';
import { CheckIcon, CrossIcon, InfoIcon, WarningIcon } from '../../components/icons.jsx';

const NOTIFICATION_PAYLOAD = (payload) => isMessagePayload(payload, ['level', 'title', 'message']);
const VISIBLE_MS = 5000;
const FADE_MS = 300;

const LOOKS = {
  success: { background: 'bg-gray-800', Icon: CheckIcon },
  error: { background: 'bg-black', Icon: CrossIcon },
  warning: { background: 'bg-gray-700', Icon: WarningIcon },
  info: { background: 'bg-gray-500', Icon: InfoIcon },
};

function Toast({ toast, onRemove }) {
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    const timer = leaving ? setTimeout(() => onRemove(toast.id), FADE_MS) : setTimeout(() => setLeaving(true), VISIBLE_MS);
    return () => clearTimeout(timer);
  }, [leaving, toast.id, onRemove]);

  const { background, Icon } = LOOKS[toast.type] ?? LOOKS.info;
  const motion = leaving ? 'opacity-0 translate-y-2' : 'opacity-100 translate-y-0';
  return (
    <div role="alert" aria-live="polite" data-toast-type={toast.type}
      className={`pointer-events-auto flex w-max min-w-[300px] max-w-[min(28rem,calc(100vw-80px))] items-start gap-3 rounded-lg px-4 py-3 text-white shadow-lg transition-all duration-300 ${background} ${motion}`}>
      <Icon size={18} className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold">{toast.title}</div>
        <div className="text-sm break-words">{toast.message}</div>
      </div>
      <button type="button" aria-label="Close notification" className="shrink-0 text-white/70 hover:text-white"
        onClick={() => setLeaving(true)}>
        <CrossIcon size={14} />
      </button>
    </div>
  );
}

export function ToastStack() {
  const [toasts, setToasts] = useState([]);
  const nextId = useRef(1);

  useEventListener('notification', checkedPayload('notification', NOTIFICATION_PAYLOAD, (payload) => {
    const toast = { id: nextId.current++, title: payload.title, message: payload.message, type: payload.level };
    setToasts((current) => {
      const shown = current.some((t) => t.title === toast.title && t.message === toast.message && t.type === toast.type);
      return shown ? current : [...current, toast];
    });
  }));

  const remove = useCallback((id) => setToasts((current) => current.filter((t) => t.id !== id)), []);

  // Inside the card: clear of the frame's 24 px margin, its 12 px padding and its rounded corner.
  return (
    <div className="pointer-events-none fixed right-12 bottom-12 z-[1000] flex flex-col items-end gap-2 [font-family:var(--font-ui)]">
      {toasts.map((toast) => <Toast key={toast.id} toast={toast} onRemove={remove} />)}
    </div>
  );
}
