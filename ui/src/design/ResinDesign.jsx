import './ResinDesign.css';

// Design-system module shared by the settings and onboarding pages.
export function ResinPage({ children }) {
  return <div className="resin-page">{children}</div>;
}
