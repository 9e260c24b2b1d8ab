// The tooltip and overlay pages under their real policy and window permissions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openPage, skipWithoutServer, useBrowser } from '../harness/pageHarness.js';

const shapeClass = (h) => h.page.evaluate(() => document.getElementById('shape').className);
// Width as drawn once its transition has ended.
const shapeWidth = async (h) => {
  await h.finishAnimations();
  return h.page.evaluate(() => getComputedStyle(document.getElementById('shape')).width);
};
// The scale each recording bar was last set to (0.08 at rest).
const barScalesShown = (h) => h.page.evaluate(() => Array.from(document.querySelectorAll('#recording-bars .bar'),
  (bar) => Number(/scaleY\(([^)]+)\)/.exec(bar.style.transform)?.[1] ?? 0.08)));

// The transcribing pulse's keyframes: scale 0.45 and opacity 0.85 at the ends, 1 and 1 halfway, eased
// in and out (cubic-bezier(0.42, 0, 0.58, 1)) over 900 ms; bars 1 to 3 start 240, 120 and 0 ms in.
const PULSE_OFFSETS_MS = [240, 120, 0];
function easeInOut(x) {
  const bezier = (t, a, b) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 50; i += 1) {
    const mid = (low + high) / 2;
    if (bezier(mid, 0.42, 0.58) < x) low = mid; else high = mid;
  }
  return bezier((low + high) / 2, 0, 1);
}
function pulseAt(ms) {
  const t = ms % 900;
  const eased = t < 450 ? easeInOut(t / 450) : 1 - easeInOut((t - 450) / 450);
  return [0.45 + 0.55 * eased, 0.85 + 0.15 * eased];
}
// Scale and opacity of each processing bar as drawn.
const pulseShown = (h) => h.page.evaluate(() => Array.from(document.querySelectorAll('#processing-bars .bar'), (bar) => {
  const style = getComputedStyle(bar);
  return [new DOMMatrix(style.transform).d, Number(style.opacity)];
}));
const assertPulse = (shown, elapsedMs, tolerance, label) => shown.forEach((values, i) => {
  const expected = pulseAt(elapsedMs + PULSE_OFFSETS_MS[i]);
  values.forEach((value, j) => assert.ok(Math.abs(value - expected[j]) <= tolerance,
    `${label}: bar ${i + 1} ${['scale', 'opacity'][j]} ${value}, expected ${expected[j]}`));
});

describe('tooltip page', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  async function openTooltip() {
    const h = await openPage(browser, 'tooltip');
    await h.waitForListener('mic-level');
    return h;
  }

  test('subscribes to its state and the levels, in that order', async () => {
    const h = await openTooltip();
    assert.deepEqual((await h.calls()).map((c) => c.args.event), ['tooltip-state', 'mic-level']);
    assert.equal(await shapeClass(h), 'recording');
    assert.equal(await shapeWidth(h), '80px');
    await h.close();
  });

  test('each state shows its shape, and the error text follows the state', async () => {
    const h = await openTooltip();
    const cases = [
      ['processing', 'processing', '36px'],
      ['transcribing', 'processing', '36px'],
      ['copied', 'copied', '36px'],
      ['error-microphone', 'error', '108px', 'No mic'],
      ['error-missing-model', 'error', '108px', 'Model missing'],
      ['error-network', 'error', '108px', 'Error'],
      ['idle', 'recording', '80px'],
    ];
    for (const [state, kind, width, errorText] of cases) {
      await h.emit('tooltip-state', state);
      await h.advance(250);
      assert.equal(await shapeClass(h), kind, state);
      assert.equal(await shapeWidth(h), width, state);
      if (errorText) assert.equal(await h.text('#error-status-text'), errorText);
    }
    // Hiding sends "recording": the bars come back, the hidden error text keeps its last value.
    await h.emit('tooltip-state', 'error-microphone');
    await h.emit('tooltip-state', 'recording');
    await h.advance(250);
    assert.equal(await shapeClass(h), 'recording');
    assert.equal(await h.page.evaluate(() => document.getElementById('error-status-text').textContent), 'No mic');
    assert.equal(await h.page.locator('#recording-bars').isVisible(), true);
    assert.equal(await h.page.locator('#error-status').isVisible(), false);
    await h.close();
  });

  // The animations run on the page's timer, which the test clock drives: the display's frames alone
  // move nothing.
  test('the transcribing pulse follows its keyframes on the page timer, from the start each time', async () => {
    const h = await openTooltip();
    for (const round of ['first', 'again']) {
      await h.emit('tooltip-state', 'processing');
      await h.settle();
      assertPulse(await pulseShown(h), 0, 1e-3, `${round} at 0 ms`);
      let clock = 0;
      for (const elapsed of [300, 600, 1000]) {
        await h.advance(elapsed - clock);
        clock = elapsed;
        const shown = await pulseShown(h);
        // Within one 30 fps frame of the keyframes (the steepest change is about 0.07 a frame).
        assertPulse(shown, elapsed, 0.08, `${round} at ${elapsed} ms`);
        await new Promise((resolve) => setTimeout(resolve, 100));
        assert.deepEqual(await pulseShown(h), shown, `${round}: still while the clock stands at ${elapsed} ms`);
      }
      await h.emit('tooltip-state', 'copied');
      await h.advance(100);
    }
    await h.close();
  });

  test('levels drive the bars from the middle value, once per frame, only while recording', async () => {
    const h = await openTooltip();
    await h.emit('mic-level', [0.5, 0.6, 0.7, 0.6, 0.5]);
    await h.advance(20);
    const loud = await barScalesShown(h);
    assert.ok(loud[3] >= 0.7 && loud[3] <= 1, `middle bar ${loud[3]}`);
    assert.ok(loud[1] <= 0.54 * loud[3] + 1e-9 && loud[5] <= 0.54 * loud[3] + 1e-9);

    for (const silent of [[], 'not levels', null]) {
      await h.emit('mic-level', silent);
      await h.advance(20);
      assert.deepEqual((await barScalesShown(h)).map((s) => s.toFixed(2)), Array(7).fill('0.08'), JSON.stringify(silent));
    }

    await h.emit('tooltip-state', 'processing');
    await h.emit('mic-level', [1, 1, 1, 1, 1]);
    await h.advance(20);
    await h.emit('tooltip-state', 'recording');
    await h.advance(20);
    assert.deepEqual((await barScalesShown(h)).map((s) => s.toFixed(2)), Array(7).fill('0.08'));
    await h.close();
  });
});

describe('overlay page', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();
  const REFUSAL = '[Overlay] Failed to register Vexa listeners, using postMessage fallback only:';

  test('in the overlay window its subscriptions are refused: it logs that and stays invisible', async () => {
    const h = await openPage(browser, 'overlay', { allowConsoleErrors: [REFUSAL] });
    await h.waitForConsole(REFUSAL);
    assert.match(h.consoleTexts('error').join('\n'), /not allowed by ACL/);
    assert.deepEqual(await h.calls(), [{ cmd: 'plugin:event|listen', args: { event: 'show-overlay' } }]);
    await h.emit('show-overlay', 'recording');
    await h.settle();
    const overlay = h.page.locator('.recording-overlay');
    assert.equal(await overlay.getAttribute('class'), 'recording-overlay');
    assert.equal(await overlay.evaluate((el) => getComputedStyle(el).opacity), '0');
    await h.close();
  });

  // The window messages are the page's fallback when events cannot reach it.
  const post = (h, data) => h.page.evaluate((d) => window.postMessage(d, '*'), data);

  test('window messages show and hide it; a show without payload changes nothing', async () => {
    const h = await openPage(browser, 'overlay', { allowConsoleErrors: [REFUSAL] });
    await h.waitForConsole(REFUSAL);
    await post(h, { type: 'overlay-show' });
    await h.advance(10);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('class'), 'recording-overlay');
    await post(h, { type: 'overlay-show', payload: 'transcribing' });
    await h.advance(10);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('class'), 'recording-overlay fade-in');
    assert.equal(await h.text('.transcribing-text'), '...');
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('aria-label'), 'Transcribing audio');
    await post(h, { type: 'overlay-hide' });
    await h.advance(10);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('class'), 'recording-overlay');
    assert.ok(h.consoleTexts().includes('[Overlay] Received postMessage hide'));
    await h.close();
  });
});

describe('overlay page in a window that may listen', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  // The same document opened as the tooltip window, which holds the event grant.
  async function openListening(replies = {}) {
    const h = await openPage(browser, 'overlay', { windowLabel: 'tooltip', replies: { hide_overlay: null, ...replies } });
    await h.waitForListener('mic-level');
    return h;
  }
  const barHeights = (h) => h.page.evaluate(() => Array.from(document.querySelectorAll('.bar'),
    (bar) => Math.min(20, Number(bar.style.height.replace('px', ''))).toFixed(2)));

  test('a constant full level climbs 9.6, 15.36, 18.82 px and then stays at the 20 px cap', async () => {
    const h = await openListening();
    await h.emit('show-overlay', 'recording');
    const seen = [];
    for (let i = 0; i < 5; i += 1) {
      await h.emit('mic-level', [1, 1, 1, 1, 1]);
      await h.advance(17);
      seen.push((await barHeights(h))[0]);
    }
    assert.deepEqual(seen, ['9.60', '15.36', '18.82', '20.00', '20.00']);
    // Three values count as five with two silent bars.
    await h.emit('mic-level', [1, 1, 1]);
    await h.advance(17);
    const heights = await barHeights(h);
    assert.equal(heights[0], '20.00');
    assert.ok(Number(heights[4]) < 20);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('aria-label'), 'Recording in progress');
    await h.close();
  });

  test('"copied" asks the shell to hide the overlay after 2 s unless the state changes first', async () => {
    const h = await openListening();
    await h.emit('show-overlay', 'copied');
    await h.advance(1999);
    assert.equal((await h.callsOf('hide_overlay')).length, 0);
    await h.advance(1);
    assert.equal((await h.callsOf('hide_overlay')).length, 1);

    await h.emit('show-overlay', 'copied');
    await h.advance(10);
    await h.emit('show-overlay', 'recording');
    await h.advance(3000);
    assert.equal((await h.callsOf('hide_overlay')).length, 1);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('class'), 'recording-overlay fade-in');
    await h.emit('hide-overlay');
    await h.advance(10);
    assert.equal(await h.page.locator('.recording-overlay').getAttribute('class'), 'recording-overlay');
    await h.close();
  });
});
