// Back at the left, an optional middle button, Continue filling the rest of the row.
export function StepButtons({ onBack, onNext, nextDisabled = false, middle }) {
  return (
    <div className="mt-5 flex w-full shrink-0 gap-3">
      <button type="button" className="resin-btn secondary disabled:cursor-not-allowed disabled:opacity-50" onClick={onBack}>Back</button>
      {middle}
      <button type="button" className="resin-btn flex-1 disabled:cursor-not-allowed disabled:opacity-50" disabled={nextDisabled}
        onClick={onNext}>Continue</button>
    </div>
  );
}
