import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { installBridge } from './bridge-fixture.js';

const DRAG_REGION = '[data-corva-drag-region]';

// An element inside the drag strip or not, on a control or not; `closest` answers for the strip's
// attribute and for the list of controls the way the DOM does.
function element({ inRegion, onControl }) {
  return {
    closest(selector) {
      if (selector === DRAG_REGION) return inRegion ? this : null;
      return onControl ? this : null;
    },
  };
}

function pageWithBridge() {
  const listeners = {};
  const document = {
    addEventListener(type, handler) {
      listeners[type] = handler;
    },
  };
  const bridge = installBridge(() => Promise.resolve(null), { document });
  return { press: (event) => listeners.mousedown(event), posted: bridge.posted };
}

const strip = element({ inRegion: true, onControl: false });
const cases = [
  { name: 'a primary press on the strip', event: { button: 0, detail: 1, target: strip }, drags: true },
  { name: 'a press on text inside the strip', event: { button: 0, detail: 1, target: { parentElement: strip } }, drags: true },
  { name: 'a right-button press on the strip', event: { button: 2, detail: 1, target: strip }, drags: false },
  { name: 'the second press of a double click', event: { button: 0, detail: 2, target: strip }, drags: false },
  { name: 'a press on a control inside the strip', event: { button: 0, detail: 1, target: element({ inRegion: true, onControl: true }) }, drags: false },
  { name: 'a press outside the strip', event: { button: 0, detail: 1, target: element({ inRegion: false, onControl: false }) }, drags: false },
  { name: 'a press without a resolvable target', event: { button: 0, detail: 1, target: {} }, drags: false },
];

describe('drag strip presses', () => {
  for (const { name, event, drags } of cases) {
    test(`${name} ${drags ? 'moves' : 'does not move'} the window`, async () => {
      const page = pageWithBridge();
      page.press(event);
      await Promise.resolve();
      assert.deepEqual(
        page.posted.map((message) => message.cmd),
        drags ? ['plugin:window|start_dragging'] : [],
      );
    });
  }
});
