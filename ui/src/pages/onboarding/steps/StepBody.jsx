// The part of a step between its heading and its buttons: it scrolls when its notes make the step
// taller than the window, so the buttons below it stay in view.
export function StepBody({ children }) {
  return <div className="min-h-0 overflow-y-auto" data-step-body>{children}</div>;
}
