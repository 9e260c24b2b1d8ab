// Which presses on a window start a window drag: everything but controls, scroll viewports and the
// shell's own drag strip.

// The shell moves the window itself when a press lands on an element with this attribute.
export const DRAG_REGION_ATTRIBUTE = 'data-corva-drag-region';

export const INTERACTIVE_SELECTOR = [
  'button', 'a', 'input', 'textarea', 'select', 'option', 'label[for]', '[contenteditable="true"]',
  ...['button', 'link', 'menuitem', 'switch', 'checkbox', 'radio', 'slider', 'tab', 'combobox'].map((role) => `[role="${role}"]`),
  ...['window-control-btn', 'nav-item', 'resin-hotkey-display', 'toggle-switch', 'resin-input', 'resin-textarea',
    'resin-btn', 'resin-btn-icon', 'resin-btn-outline', 'download-btn', 'hotkey-cap', 'resin-word-chip', 'dropdown',
    'slider', 'scrollbar-track', 'scrollbar-thumb', 'no-drag'].map((name) => `.${name}`),
  '[data-no-drag="true"]',
].join(', ');

export function resolveElement(target) {
  if (target && typeof target.closest === 'function') return target;
  const parent = target?.parentElement;
  if (parent && typeof parent.closest === 'function') return parent;
  return null;
}

export function isScrollViewport(target) {
  if (!target || typeof target.hasAttribute !== 'function') return false;
  return target.classList?.contains('scrollbar-viewport') || target.hasAttribute('data-radix-scroll-area-viewport');
}

export function classifySmartDrag(button, target) {
  if (button !== 0) return 'skip-non-left-button';
  const element = resolveElement(target);
  if (!element) return 'skip-unresolvable-target';
  if (element.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return 'skip-vexa-drag-region';
  if (isScrollViewport(target) || element.closest(INTERACTIVE_SELECTOR)) return 'skip-interactive-target';
  return 'start-window-drag';
}
