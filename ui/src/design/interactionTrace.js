import { DRAG_REGION_ATTRIBUTE, INTERACTIVE_SELECTOR, classifySmartDrag, isScrollViewport, resolveElement } from './smartDrag.js';

// The build-time flag: true, or one of the texts 1/true/yes/on in any case and spacing.
export function isTraceFlagOn(flag) {
  if (flag === true) return true;
  if (typeof flag !== 'string') return false;
  return ['1', 'true', 'yes', 'on'].includes(flag.trim().toLowerCase());
}

export function describeElement(element) {
  if (!element) return 'none';
  let text = typeof element.tagName === 'string' ? element.tagName.toLowerCase() : 'unknown';
  if (element.id) text += `#${element.id}`;
  const classes = element.className;
  if (typeof classes === 'string') {
    const names = classes.split(/\s+/).filter(Boolean).slice(0, 3);
    if (names.length) text += `.${names.join('.')}`;
  }
  return text;
}

export function classifyTarget(target) {
  if (isScrollViewport(target)) return 'interactive';
  const element = resolveElement(target);
  if (!element) return 'unknown';
  if (element.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return 'vexa-drag-region';
  if (element.closest(INTERACTIVE_SELECTOR)) return 'interactive';
  return 'content';
}

export function traceRecord(event, scope, activeElement) {
  const record = {
    activeElement: describeElement(activeElement),
    classification: classifyTarget(event.target),
    event: event.type,
    scope,
    target: describeElement(resolveElement(event.target)),
  };
  if (event.type === 'mousedown' || event.type === 'click' || event.type === 'wheel') record.button = event.button;
  if (event.type === 'mousedown') record.smartDragDecision = classifySmartDrag(event.button, event.target);
  if (event.type === 'wheel') {
    record.deltaX = event.deltaX;
    record.deltaY = event.deltaY;
  }
  return record;
}
