import './ResinDesign.css';

// Design-system module shared by the settings and onboarding pages.
export { LANGUAGE_NAMES, COMMON_LANGUAGE_CODES, COMMON_LANGUAGE_OPTIONS, ALL_LANGUAGE_OPTIONS } from './languages.js';
export { classifySmartDrag, INTERACTIVE_SELECTOR, DRAG_REGION_ATTRIBUTE } from './smartDrag.js';
export { describeElement } from './interactionTrace.js';
export { useSmartWindowDrag, useInteractionTrace } from './pageHooks.js';
