// Pure logic of the settings tabs and onboarding steps: download progress, the level meter's frame
// arithmetic and device choice, history paging and formats, vocabulary rules, language entries and
// the onboarding's model preselection and hotkey test.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { downloadPercent, downloadSizeMb } from '../src/pages/settings/tabs/modelProgress.js';
import { createMeterState, meterFrame, resolveMonitorDeviceId } from '../src/pages/settings/tabs/micMeterMath.js';
import { appendOlder, formatDuration, formatTimestamp } from '../src/pages/settings/tabs/historyFormat.js';
import { MAX_IMPORT_CHARACTERS, importWords, validateNewWord, wordCountLine } from '../src/pages/settings/tabs/vocabularyRules.js';
import { languageListSwitchLabel, languageSelectEntries } from '../src/design/languageSelect.js';
import { preselectModel } from '../src/pages/onboarding/steps/modelPreselect.js';
import { hotkeyMatchesEvent, normalizeHotkeyToken } from '../src/hotkey/hotkeyTest.js';

const MiB = 1024 * 1024;

describe('model download progress', () => {
  const cases = [
    ['no payload', undefined, 0, 190],
    ['from the byte counts', { percentage: 0, downloaded: 50 * MiB, total: 190 * MiB }, 26, 190],
    ['percentage held at 100', { percentage: 104.6, downloaded: 0, total: 0 }, 100, 190],
    ['unknown total', { percentage: 0, downloaded: 5, total: 0 }, 0, 190],
    ['more than the total', { percentage: 0, downloaded: 300, total: 200 }, 0, 190],
  ];
  for (const [name, payload, percent, size] of cases) {
    test(name, () => {
      assert.equal(downloadPercent(payload), percent);
      assert.equal(downloadSizeMb(payload, 190), size);
    });
  }
});

function frames(state, bytes, count) {
  let level = 0;
  for (let i = 0; i < count; i += 1) level = meterFrame(state, bytes);
  return level;
}

function tone(amplitude) {
  return Uint8Array.from({ length: 1024 }, (_, i) => 128 + Math.round(amplitude * Math.sin(i / 3)));
}

describe('level meter frames', () => {
  test('silence: rms -120 dB, the floor held at -72 after warm-up, level 0', () => {
    const state = createMeterState();
    assert.equal(frames(state, new Uint8Array(1024).fill(128), 20), 0);
    assert.equal(state.floor, -72);
  });

  test('a tone above the floor rises fast and falls slowly', () => {
    const state = createMeterState();
    frames(state, tone(1), 12);
    const quiet = state.level;
    const first = meterFrame(state, tone(100));
    assert.ok(first > 0.5 && quiet < 0.05, `rise ${quiet} -> ${first}`);
    const peak = frames(state, tone(100), 5);
    const afterStop = meterFrame(state, new Uint8Array(1024).fill(128));
    assert.ok(Math.abs(afterStop - peak * 0.76) < 1e-9, 'falls at rate 0.24');
  });

  test('device choice: exact label, then contains ignoring case, else the default', () => {
    const devices = [
      { kind: 'audiooutput', label: 'USB Mic', deviceId: 'out' },
      { kind: 'audioinput', label: 'USB Mic (2- Audio)', deviceId: 'usb' },
      { kind: 'audioinput', label: 'Headset', deviceId: 'headset' },
    ];
    assert.equal(resolveMonitorDeviceId('USB Mic', devices), 'usb');
    assert.equal(resolveMonitorDeviceId('headset', devices), 'headset');
    assert.equal(resolveMonitorDeviceId('Headset', devices), 'headset');
    assert.equal(resolveMonitorDeviceId('Nothing', devices), undefined);
    assert.equal(resolveMonitorDeviceId('default', devices), undefined);
  });
});

describe('history', () => {
  test('an older page that repeats held rows appends only new ids', () => {
    const held = [{ id: 3 }, { id: 2 }];
    assert.deepEqual(appendOlder(held, [{ id: 2 }, { id: 1 }]).map((e) => e.id), [3, 2, 1]);
  });
  test('durations and an unreadable time', () => {
    assert.deepEqual([0, 59999, 60000, 75000].map(formatDuration), ['0s', '59s', '1m 0s', '1m 15s']);
    assert.equal(formatTimestamp('not a date'), 'not a date');
  });
});

describe('vocabulary', () => {
  test('adding: trimmed, empty, too long, exact duplicates only', () => {
    assert.deepEqual(validateNewWord('  Kubernetes ', []), { word: 'Kubernetes' });
    assert.deepEqual(validateNewWord('   ', []), { error: 'Word cannot be empty' });
    assert.deepEqual(validateNewWord('x'.repeat(51), []), { error: 'Word cannot exceed 50 characters' });
    assert.deepEqual(validateNewWord('beta', ['beta']), { error: 'Word already exists in vocabulary' });
    assert.deepEqual(validateNewWord('Beta', ['beta']), { word: 'Beta' });
  });
  test('import: split, trimmed, long pieces dropped, first occurrence wins', () => {
    assert.deepEqual(importWords('alpha\nbeta\n\ngamma,,alpha\n' + 'y'.repeat(51), ['beta']), { words: ['beta', 'alpha', 'gamma'] });
    assert.deepEqual(importWords(',,\n\r\n,', []), { error: 'No valid words to import' });
  });
  test('import refuses binary and huge text', () => {
    assert.match(importWords('word\u0000\u0001PK\u0003\u0004', []).error, /plain text/);
    assert.match(importWords('a,'.repeat(MAX_IMPORT_CHARACTERS), []).error, /too large/);
    assert.deepEqual(importWords('tab\there', []), { words: ['tab\there'] });
  });
  test('count line', () => {
    assert.equal(wordCountLine(1), '1 word in vocabulary');
    assert.equal(wordCountLine(2), '2 words in vocabulary');
  });
});

describe('language select entries', () => {
  test('a language outside the short list follows auto; the list switch is no entry', () => {
    const entries = languageSelectEntries('cy', false);
    assert.deepEqual(entries.slice(0, 2).map((e) => e.value), ['auto', 'cy']);
    assert.equal(entries.length, 2 + 47);
    assert.ok(entries.every((e) => !e.value.startsWith('__')));
    assert.equal(languageListSwitchLabel(false), 'Show all languages');
  });
  test('all languages: no extra entry; the switch reads Show fewer', () => {
    const entries = languageSelectEntries('cy', true);
    assert.equal(entries.length, 1 + 100);
    assert.equal(languageListSwitchLabel(true), 'Show fewer languages');
  });
});

describe('onboarding model preselection', () => {
  const models = [
    { id: 'Turbo', filename: 'ggml-large-v3-turbo-q5_0.bin', downloaded: true },
    { id: 'Small', filename: 'ggml-small-q5_1.bin', downloaded: true },
  ];
  test('the model the stored path names, else the first downloaded', () => {
    assert.equal(preselectModel(models, '/data/models/ggml-small-q5_1.bin').id, 'Small');
    assert.equal(preselectModel(models, null).id, 'Turbo');
    assert.equal(preselectModel(models.map((m) => ({ ...m, downloaded: false })), null), null);
  });
});

describe('hotkey test', () => {
  test('normalisation', () => {
    assert.deepEqual(['option', 'space', ' ', 'CommandOrControl', 'esc', ' RightShift '].map(normalizeHotkeyToken),
      ['alt', 'space', 'space', 'ctrl', 'escape', 'shift']);
  });
  test('a press matches only the whole set', () => {
    const press = (key, flags = {}) => ({ key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...flags });
    assert.equal(hotkeyMatchesEvent('ctrl+space', press(' ', { ctrlKey: true })), true);
    assert.equal(hotkeyMatchesEvent('ctrl+space', press(' ', { ctrlKey: true, shiftKey: true })), false);
    assert.equal(hotkeyMatchesEvent('option+space', press(' ', { altKey: true })), true);
    assert.equal(hotkeyMatchesEvent('', press('Unidentified')), false);
    // The Linux recorder's Super tokens are the Meta key.
    assert.equal(hotkeyMatchesEvent('super+k', press('k', { metaKey: true })), true);
    assert.equal(hotkeyMatchesEvent('rightsuper+k', press('k', { metaKey: true })), true);
  });
});

// The README describes the History tab as it is: while the tab has no search field, the history is
// not called searchable, and the list of what Corvane does not do says so.
describe('the README on the history', () => {
  test('promises no search that the History tab does not offer', () => {
    const tab = readFileSync(new URL('../src/pages/settings/tabs/HistoryTab.jsx', import.meta.url), 'utf8');
    const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
    assert.doesNotMatch(tab, /type="search"|placeholder="Search/);
    assert.doesNotMatch(readme, /searchable/i);
    const notYet = readme.split('## What it does not do yet')[1].split('\n## ')[0];
    assert.match(notYet, /history is not searched/);
  });
});
