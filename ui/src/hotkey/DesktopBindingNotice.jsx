import { desktopBindingNotice } from './desktopBinding.js';

// The desktop's answer for the hotkey, and the command lines to bind where it has no service.
export function DesktopBindingNotice({ status }) {
  const notice = desktopBindingNotice(status);
  if (!notice) return null;
  const calm = notice.kind === 'bound' || notice.kind === 'pending';
  const tone = calm
    ? 'border-white/15 bg-white/5 text-white/80'
    : 'border-amber-500/40 bg-amber-500/10 text-amber-200';
  return (
    <div className={`mb-4 rounded-lg border px-4 py-3 text-sm ${tone}`} role={calm ? 'status' : 'alert'}
      data-hotkey-desktop={notice.kind}>
      <div className="font-semibold">{notice.title}</div>
      {notice.detail && <div className="mt-1 text-xs">{notice.detail}</div>}
      {notice.lines.length > 0 && (
        <pre className="mt-2 overflow-x-auto whitespace-pre rounded bg-black/30 px-3 py-2 text-xs" data-hotkey-commands>
          {notice.lines.join('\n')}
        </pre>
      )}
    </div>
  );
}
