import { getCurrentWindow } from '../../shell/index.js';
import '../../design/ResinDesign.jsx';

export function OnboardingApp() {
  return (
    <div className="resin-body">
      <main className="p-6">
        <h1 className="text-lg font-semibold" data-page="onboarding">Welcome to Corvane</h1>
        <button type="button" className="mt-4 rounded px-3 py-1" onClick={() => getCurrentWindow().close().catch(console.error)}>
          Close
        </button>
      </main>
    </div>
  );
}
