// Where the window's own close and minimise buttons go, from the platform and, on Linux, the
// desktop's window-button layout (GTK's decoration-layout form: "menu:minimize,maximize,close";
// the names before the colon sit at the left, those after it at the right).

export const DEFAULT_DECORATION_LAYOUT = 'menu:minimize,maximize,close';

const OWN_BUTTONS = ['close', 'minimize'];

function buttonsOf(side) {
  return String(side ?? '').split(',').map((name) => name.trim()).filter((name) => OWN_BUTTONS.includes(name));
}

// { left: [...], right: [...] } with "close" and "minimize" in the desktop's order. A layout
// without a close button still gets one at the right end: the window must be closable. A layout
// without minimise shows none.
export function decorationLayoutButtons(layout) {
  const text = typeof layout === 'string' ? layout : DEFAULT_DECORATION_LAYOUT;
  const colon = text.indexOf(':');
  const left = buttonsOf(colon < 0 ? '' : text.slice(0, colon));
  const right = buttonsOf(colon < 0 ? text : text.slice(colon + 1)).filter((name) => !left.includes(name));
  const uniqueLeft = left.filter((name, index) => left.indexOf(name) === index);
  const uniqueRight = right.filter((name, index) => right.indexOf(name) === index);
  if (!uniqueLeft.includes('close') && !uniqueRight.includes('close')) uniqueRight.push('close');
  return { left: uniqueLeft, right: uniqueRight };
}

// `round`: the macOS look of round grey buttons whose icons show on hover.
export function windowButtonPlacement(platform, layout) {
  if (platform === 'macos') return { left: ['close', 'minimize'], right: [], round: true };
  if (platform === 'linux') return { ...decorationLayoutButtons(layout), round: false };
  return { left: [], right: ['minimize', 'close'], round: false };
}
