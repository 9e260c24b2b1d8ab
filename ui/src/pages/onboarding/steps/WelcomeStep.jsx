const CARDS = [
  ['Neural Core', ['Thinks before it writes']],
  ['Hardware Core', ['AVX-512 / AVX2 CPU Engine']],
  ['Velocity', ['Instant Response']],
  ['Featherweight', ['Zero Bloat', 'Minimalist Footprint']],
  ['Total Privacy', ['100% Offline', 'Zero Data Transmission']],
  ['Global', ['100 Languages', 'Bilingual Flow']],
];

export function WelcomeStep({ onNext }) {
  return (
    <div className="flex w-full max-w-lg flex-col items-center text-center" data-step="welcome">
      <h2 className="text-[32px] font-bold uppercase">STEP OVER THE KEYS</h2>
      <p className="mt-1 text-sm text-white/50">Voice dictation 4× faster than typing</p>
      <div className="mt-6 grid w-full grid-cols-2 gap-3">
        {CARDS.map(([title, lines]) => (
          <div key={title} className="rounded-lg border border-white/10 bg-white/5 px-4 py-3 text-left">
            <div className="text-sm font-semibold text-[var(--accent-main)]">{title}</div>
            <div className="text-xs text-white/50">{lines.map((line, i) => <span key={line}>{i > 0 && <br />}{line}</span>)}</div>
          </div>
        ))}
      </div>
      {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
      <button type="button" className="resin-btn mt-6 w-full" autoFocus onClick={onNext}>Start Setup</button>
    </div>
  );
}
