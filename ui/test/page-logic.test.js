// Pure logic of the pages: language lists, hotkey tokens and labels, update texts and retries,
// tooltip bar scales and overlay levels.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { ALL_LANGUAGE_OPTIONS, COMMON_LANGUAGE_OPTIONS, LANGUAGE_NAMES } from '../src/design/languages.js';
import { describeElement, isTraceFlagOn } from '../src/design/interactionTrace.js';
import { formatHotkeyForDisplay, formatKeyCombination, keyCodeToToken } from '../src/hotkey/hotkeyTokens.js';
import {
  UPDATE_RETRY_DELAYS_MS, availableUpdateText, createProgressTracker, isTransientUpdateError, latestVersionText,
  updateStatusText, withUpdateRetry,
} from '../src/pages/settings/updateTexts.js';
import { initialTab, tabBadge } from '../src/pages/settings/settingsTabs.js';
import { barScales, errorTextOf, kindOf, levelOf } from '../src/pages/tooltip/barScales.js';
import { fiveLevels, smoothLevels } from '../src/pages/overlay/overlayLevels.js';

describe('languages', () => {
  test('two sorted lists without auto: 47 common from Albanian, all 100', () => {
    assert.equal(Object.keys(LANGUAGE_NAMES).length, 101);
    assert.equal(COMMON_LANGUAGE_OPTIONS.length, 47);
    assert.equal(ALL_LANGUAGE_OPTIONS.length, 100);
    assert.deepEqual(COMMON_LANGUAGE_OPTIONS.slice(0, 5).map(([, name]) => name),
      ['Albanian', 'Arabic', 'Armenian', 'Azerbaijani', 'Belarusian']);
    for (const list of [COMMON_LANGUAGE_OPTIONS, ALL_LANGUAGE_OPTIONS]) {
      assert.ok(!list.some(([code]) => code === 'auto'));
      const names = list.map(([, name]) => name);
      assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
    }
  });
});

describe('interaction trace', () => {
  test('the build flag: true or 1/true/yes/on in any case and spacing', () => {
    const cases = [[true, true], [' YES ', true], ['on', true], ['1', true], ['2', false], [undefined, false],
      [null, false], [false, false], ['off', false]];
    for (const [flag, on] of cases) assert.equal(isTraceFlagOn(flag), on, String(flag));
  });

  test('elements are described by tag, id and at most three classes', () => {
    assert.equal(describeElement({ tagName: 'BUTTON', id: 'save', className: 'resin-btn secondary wide extra' }),
      'button#save.resin-btn.secondary.wide');
    assert.equal(describeElement(null), 'none');
    assert.equal(describeElement({ id: '', className: { baseVal: 'x' } }), 'unknown');
  });
});

describe('hotkey tokens', () => {
  test('codes become tokens by platform', () => {
    const cases = [
      ['AltLeft', 'Alt', 'option', 'alt'], ['AltRight', 'Alt', 'rightoption', 'rightalt'],
      ['MetaRight', 'Meta', 'rightcommand', 'rightwin'], ['MetaLeft', 'Meta', 'command', 'win'],
      ['ControlLeft', 'Control', 'ctrl', 'ctrl'], ['Enter', 'Enter', 'return', 'return'],
      ['KeyK', 'K', 'k', 'k'], ['Digit7', '&', '7', '7'], ['F5', 'F5', 'f5', 'f5'], ['Minus', '-', '-', '-'],
      ['BracketLeft', '[', '[', '['], ['ArrowUp', 'ArrowUp', 'up', 'up'],
    ];
    for (const [code, key, mac, other] of cases) {
      assert.equal(keyCodeToToken(code, key, true), mac, code);
      assert.equal(keyCodeToToken(code, key, false), other, code);
    }
  });

  test('labels by platform; unknown tokens capitalised', () => {
    assert.equal(formatHotkeyForDisplay('option+space', true), 'Option+Space');
    assert.equal(formatHotkeyForDisplay('option+space', false), 'Alt+Space');
    assert.equal(formatHotkeyForDisplay('ctrl+shift+k', true), 'Ctrl+Shift+K');
    assert.equal(formatHotkeyForDisplay('ctrl+shift+k', false), 'Ctrl+Shift+K');
    assert.equal(formatHotkeyForDisplay('command+space', true), 'Command+Space');
    assert.equal(formatHotkeyForDisplay('command+space', false), 'Win+Space');
    assert.equal(formatHotkeyForDisplay('alt+escape+f5', true), 'Alt+Escape+F5');
    assert.equal(formatKeyCombination([], true), 'Press keys...');
    assert.equal(formatKeyCombination(['space', 'option'], true), 'Space+Option');
  });
});

describe('update texts and retries', () => {
  test('available, latest and failure texts', () => {
    assert.equal(availableUpdateText({ current_version: '1.0.15', version: '1.0.16' }, null),
      'Update available: 1.0.15 -> 1.0.16. Click "Install now".');
    assert.equal(availableUpdateText({ current_version: '', version: '1.0.16' }, '1.0.14'),
      'Update available: 1.0.14 -> 1.0.16. Click "Install now".');
    assert.equal(availableUpdateText({ version: '1.0.16' }, ''), 'Update available: 1.0.16. Click "Install now".');
    assert.equal(latestVersionText('unknown'), 'You are on the latest version (unknown).');
    assert.equal(latestVersionText(null), 'You are on the latest version.');
    const failed = (error) => updateStatusText('failed', { error });
    assert.equal(failed(new Error(' HTTP status 503 ')), 'Cannot reach update service right now. Please retry in a moment.');
    assert.equal(failed({ message: 'bad signature ' }), 'Update failed: bad signature');
    assert.equal(failed(undefined), 'Update failed. Please retry.');
    assert.equal(updateStatusText('other'), 'Update failed. Please retry.');
    assert.equal(isTransientUpdateError('Gateway Transport error'), true);
    assert.equal(isTransientUpdateError(''), false);
  });

  test('retry waits 300 and 900 ms between transient failures and stops on other errors', async () => {
    const waits = [];
    const sleep = async (ms) => { waits.push(ms); };
    let attempts = 0;
    const result = await withUpdateRetry(async () => {
      attempts += 1;
      if (attempts < 3) throw 'network down';
      return 'ok';
    }, sleep);
    assert.equal(result, 'ok');
    assert.deepEqual(waits, [300, 900]);
    assert.deepEqual(UPDATE_RETRY_DELAYS_MS, [0, 300, 900]);

    attempts = 0;
    await assert.rejects(withUpdateRetry(async () => { attempts += 1; throw 'bad key'; }, sleep), (e) => e === 'bad key');
    assert.equal(attempts, 1);
    attempts = 0;
    await assert.rejects(withUpdateRetry(async () => { attempts += 1; throw 'timed out'; }, sleep));
    assert.equal(attempts, 3);
  });

  test('progress: capped at 100, stays 0 without a length until Finished', () => {
    const seen = [];
    const track = createProgressTracker((p) => seen.push(p));
    [['Started', { contentLength: 1000 }], ['Progress', { chunkLength: 400 }], ['Progress', { chunkLength: 400 }],
      ['Progress', { chunkLength: 400 }], ['Finished', {}], ['Started', {}], ['Progress', { chunkLength: 9 }],
      ['Finished', {}]].forEach(([event, data]) => track({ event, data }));
    assert.deepEqual(seen, [0, 40, 80, 100, 100, 0, 100]);
  });
});

describe('settings tabs', () => {
  test('initial tab from the query and the badges', () => {
    assert.equal(initialTab('?tab=history'), 'history');
    assert.equal(initialTab('?tab=nothing'), 'general');
    assert.equal(initialTab(''), 'general');
    assert.equal(tabBadge('general', ['Accessibility'], { version: '2' }), 'Accessibility permission missing');
    assert.equal(tabBadge('general', [], { version: '2' }), 'Update available: 2');
    assert.equal(tabBadge('general', ['Microphone'], null), null);
    assert.equal(tabBadge('audio', ['Microphone'], null), 'Microphone permission missing');
  });
});

describe('tooltip', () => {
  test('kinds and error texts of the states', () => {
    const cases = [[null, 'recording', null], ['processing', 'processing', null], ['transcribing', 'processing', null],
      ['copied', 'copied', null], ['error-missing-model', 'error', 'Model missing'], ['error-microphone', 'error', 'No mic'],
      ['error-network', 'error', 'Error'], ['idle', 'recording', null]];
    for (const [state, kind, text] of cases) {
      assert.equal(kindOf(state), kind, String(state));
      assert.equal(errorTextOf(state), text, String(state));
    }
  });

  test('the level is the middle entry, else the first, clamped', () => {
    assert.equal(levelOf([0.5, 0.6, 0.7, 0.6, 0.5]), 0.7);
    assert.equal(levelOf([0.3]), 0.3);
    assert.equal(levelOf([]), 0);
    assert.equal(levelOf('x'), 0);
    assert.equal(levelOf([2, 2, 2]), 1);
  });

  test('silence rests every bar at 0.08; at full level the shape keeps its bounds', () => {
    assert.deepEqual(barScales(0, 5), Array(7).fill(0.08));
    for (let tick = 0; tick < 2000; tick += 1) {
      const r = barScales(1, tick);
      assert.ok(r[3] >= 0.82 && r[3] <= 1, `middle ${r[3]} at ${tick}`);
      assert.ok(r[1] <= 0.54 && r[5] <= 0.54, `second/sixth at ${tick}`);
      assert.ok(r[0] <= Math.max(0.08, 0.64 * r[3]) + 1e-12 && r[6] <= Math.max(0.08, 0.64 * r[3]) + 1e-12);
      assert.ok(r.every((x) => x >= 0.08 && x <= 1));
    }
  });
});

describe('overlay levels', () => {
  test('five levels from any payload; smoothing 0.6/0.4', () => {
    assert.deepEqual(fiveLevels([1, 1, 1]), [1, 1, 1, 0, 0]);
    assert.deepEqual(fiveLevels('x'), [0, 0, 0, 0, 0]);
    let s = [0, 0, 0, 0, 0];
    const seen = [];
    for (let i = 0; i < 4; i += 1) {
      s = smoothLevels(s, [1, 1, 1, 1, 1]);
      seen.push(Number(s[0].toFixed(4)));
    }
    assert.deepEqual(seen, [0.4, 0.64, 0.784, 0.8704]);
  });
});
