// Pure logic of the pages: language lists, hotkey tokens and labels, update texts and retries,
// tooltip bar scales and overlay levels.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { ALL_LANGUAGE_OPTIONS, COMMON_LANGUAGE_OPTIONS, LANGUAGE_NAMES } from '../src/design/languages.js';
import { describeElement, isTraceFlagOn } from '../src/design/interactionTrace.js';
import {
  cancelKeyLabel, formatHotkeyForDisplay, formatKeyCombination, keyCodeToToken, keyNaming,
} from '../src/hotkey/hotkeyTokens.js';
import { decorationLayoutButtons, windowButtonPlacement } from '../src/components/windowButtonLayout.js';
import { hasNativeDesktopFeatures } from '../src/design/platform.js';
import { isMessagePayload, isRecord, isStringList, isUpdateOffer } from '../src/pages/settings/eventPayloads.js';
import {
  UPDATE_RETRY_DELAYS_MS, availableUpdateText, createProgressTracker, isTransientUpdateError, latestVersionText,
  updateStatusText, withUpdateRetry,
} from '../src/pages/settings/updateTexts.js';
import { initialTab, rememberTab, tabBadge } from '../src/pages/settings/settingsTabs.js';
import { barScales, errorTextOf, kindOf, levelOf } from '../src/pages/tooltip/barScales.js';
import { fiveLevels, smoothLevels } from '../src/pages/overlay/overlayLevels.js';
import { desktopBindingNotice } from '../src/hotkey/desktopBinding.js';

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
  test('the platform chooses the key naming', () => {
    assert.deepEqual(['macos', 'linux', 'windows', 'other'].map(keyNaming), ['mac', 'linux', 'other', 'other']);
  });

  test('codes become tokens by naming', () => {
    const cases = [
      ['AltLeft', 'Alt', 'option', 'alt', 'alt'], ['AltRight', 'Alt', 'rightoption', 'rightalt', 'rightalt'],
      ['MetaRight', 'Meta', 'rightcommand', 'rightsuper', 'rightwin'], ['MetaLeft', 'Meta', 'command', 'super', 'win'],
      ['ControlLeft', 'Control', 'ctrl', 'ctrl', 'ctrl'], ['Enter', 'Enter', 'return', 'return', 'return'],
      ['KeyK', 'K', 'k', 'k', 'k'], ['Digit7', '&', '7', '7', '7'], ['F5', 'F5', 'f5', 'f5', 'f5'], ['Minus', '-', '-', '-', '-'],
      ['BracketLeft', '[', '[', '[', '['], ['ArrowUp', 'ArrowUp', 'up', 'up', 'up'],
    ];
    for (const [code, key, mac, linux, other] of cases) {
      assert.equal(keyCodeToToken(code, key, 'mac'), mac, code);
      assert.equal(keyCodeToToken(code, key, 'linux'), linux, code);
      assert.equal(keyCodeToToken(code, key, 'other'), other, code);
    }
  });

  test('labels by naming; Linux says Ctrl, Alt, Shift and Super whatever naming stored the hotkey', () => {
    const cases = [
      // stored, mac, linux, other
      ['option+space', 'Option+Space', 'Alt+Space', 'Alt+Space'],
      ['ctrl+option+d', 'Ctrl+Option+D', 'Ctrl+Alt+D', 'Ctrl+Alt+D'],
      ['ctrl+shift+k', 'Ctrl+Shift+K', 'Ctrl+Shift+K', 'Ctrl+Shift+K'],
      ['command+space', 'Command+Space', 'Super+Space', 'Win+Space'],
      ['cmd+shift+a', 'Cmd+Shift+A', 'Super+Shift+A', 'Cmd+Shift+A'],
      ['win+k', 'Win+K', 'Super+K', 'Win+K'],
      ['super+k', 'Super+K', 'Super+K', 'Super+K'],
      ['rightoption+space', 'Right Option+Space', 'Right Alt+Space', 'Right Alt+Space'],
      ['rightcommand', 'Right Command', 'Right Super', 'Right Win'],
      ['rightsuper+k', 'Rightsuper+K', 'Right Super+K', 'Rightsuper+K'],
      ['alt+escape+f5', 'Alt+Escape+F5', 'Alt+Escape+F5', 'Alt+Escape+F5'],
    ];
    for (const [stored, mac, linux, other] of cases) {
      assert.equal(formatHotkeyForDisplay(stored, 'mac'), mac, stored);
      assert.equal(formatHotkeyForDisplay(stored, 'linux'), linux, stored);
      assert.equal(formatHotkeyForDisplay(stored, 'other'), other, stored);
    }
    for (const naming of ['mac', 'linux', 'other']) assert.equal(formatKeyCombination([], naming), 'Press keys...');
    assert.equal(formatKeyCombination(['space', 'option'], 'mac'), 'Space+Option');
    assert.equal(formatKeyCombination(['super', 'rightalt'], 'linux'), 'Super+Right Alt');
  });

  test('the cancel key of the tip', () => {
    assert.deepEqual(['mac', 'linux', 'other'].map(cancelKeyLabel), ['Ctrl+Escape', 'Ctrl+Escape', 'Escape']);
  });
});

describe('window buttons', () => {
  test('the desktop layout places close and minimize; other names are left out', () => {
    const cases = [
      ['menu:minimize,maximize,close', [], ['minimize', 'close']],
      ['appmenu:close', [], ['close']],
      ['close,minimize,maximize:', ['close', 'minimize'], []],
      ['close:minimize', ['close'], ['minimize']],
      [':', [], ['close']],
      ['icon', [], ['close']],
      ['minimize', [], ['minimize', 'close']],
      [' close , minimize :menu', ['close', 'minimize'], []],
      ['close:close,minimize,minimize', ['close'], ['minimize']],
      [null, [], ['minimize', 'close']],
    ];
    for (const [layout, left, right] of cases) {
      assert.deepEqual(decorationLayoutButtons(layout), { left, right }, String(layout));
    }
  });

  test('macOS keeps its round buttons at the left, Linux follows the layout, elsewhere they sit at the right', () => {
    assert.deepEqual(windowButtonPlacement('macos', 'menu:close'), { left: ['close', 'minimize'], right: [], round: true });
    assert.deepEqual(windowButtonPlacement('linux', 'close,minimize:'), { left: ['close', 'minimize'], right: [], round: false });
    assert.deepEqual(windowButtonPlacement('windows', 'close:'), { left: [], right: ['minimize', 'close'], round: false });
  });

  test('Linux gets the native desktop features of macOS and Windows', () => {
    assert.deepEqual(['linux', 'macos', 'windows', 'freebsd', undefined].map(hasNativeDesktopFeatures),
      [true, true, true, false, false]);
  });
});

describe('event payload checks', () => {
  test('each check accepts its shape only', () => {
    const cases = [
      [isStringList, [[], ['Microphone'], ['Accessibility', 'Microphone']], [null, 'Microphone', {}, [1], ['a', null]]],
      [isRecord, [{}, { hotkey: 'ctrl+k' }], [null, [], 'x', 3, undefined]],
      [isUpdateOffer, [{ version: '1.0.16' }], [{}, { version: '' }, { version: 16 }, null, ['1.0.16']]],
      [(v) => isMessagePayload(v, ['title', 'message']), [{ title: 'T', message: 'M' }, { title: 'T' }, { message: null }],
        [null, { title: 3 }, 'text', [{ title: 'T' }]]],
    ];
    for (const [check, accepted, refused] of cases) {
      for (const value of accepted) assert.equal(check(value), true, JSON.stringify(value));
      for (const value of refused) assert.equal(check(value), false, JSON.stringify(value));
    }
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
    assert.equal(failed({ message: 'bad signature ' }), 'Update failed: bad signature.');
    assert.equal(failed('Update check failed: error sending request for url (https://updates.invalid/api): Could not resolve host'),
      'Update failed: the update service could not be reached.');
    assert.equal(failed('Update check failed: the update feed answered HTTP status 404'),
      'Update failed: the update feed answered HTTP status 404.');
    assert.equal(failed('Update failed: Update check failed: the update feed has no `version`.'),
      'Update failed: the update feed has no `version`.');
    assert.equal(failed('Update check failed: '), 'Update failed. Please retry.');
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

  test('a reopened window starts on the tab shown last, unless its address names one', () => {
    const values = new Map();
    const storage = { getItem: (key) => values.get(key) ?? null, setItem: (key, value) => values.set(key, value) };
    assert.equal(initialTab('', storage), 'general');
    rememberTab(storage, 'vocabulary');
    assert.equal(initialTab('', storage), 'vocabulary');
    assert.equal(initialTab('?tab=audio', storage), 'audio');
    values.set([...values.keys()][0], 'nothing');
    assert.equal(initialTab('', storage), 'general');
    const refusing = { getItem: () => { throw new Error('SecurityError'); }, setItem: () => { throw new Error('full'); } };
    rememberTab(refusing, 'history');
    assert.equal(initialTab('', refusing), 'general');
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

describe('desktop binding notice', () => {
  const lines = ['bindsym Mod1+space exec corvane-hotkey --hotkey-press'];
  test('each state of a desktop-owned binding, never "set" without the desktop\'s trigger', () => {
    const cases = [
      [{ state: 'pending', commands: [] }, 'pending', []],
      [{ state: 'registered', trigger: 'Meta+D', commands: [] }, 'bound', []],
      [{ state: 'refused', error: 'response 2', commands: lines }, 'refused', lines],
      [{ state: 'commands', trigger: null, commands: lines }, 'commands', lines],
    ];
    for (const [status, kind, shown] of cases) {
      const notice = desktopBindingNotice(status);
      assert.equal(notice.kind, kind, status.state);
      assert.deepEqual(notice.lines, shown, status.state);
    }
    assert.match(desktopBindingNotice(cases[1][0]).title, /Meta\+D/);
  });
  test('nothing for a grab of our own, the refusals the in-use notice covers, or no status', () => {
    for (const status of [{ state: 'registered', trigger: null }, { state: 'in_use' }, { state: 'failed' },
      { state: 'suspended' }, null, undefined]) assert.equal(desktopBindingNotice(status), null);
  });
});
