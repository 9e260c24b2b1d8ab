// The Audio tab and its level meter against Chromium's fake capture device: the meter runs only while
// permitted, focused and visible, and the page's capture is released on device change and unmount.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { SETTINGS, openSettings } from '../harness/settingsReplies.js';

// Records every capture the page opens, so a test can see whether its tracks were stopped.
const CAPTURE_PROBE = `(() => {
  window.__captures = [];
  const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const stream = await open(constraints);
    window.__captures.push({ constraints, tracks: stream.getTracks() });
    return stream;
  };
})();`;

const captures = (h) => h.page.evaluate(() => window.__captures.map((c) => ({
  constraints: c.constraints, live: c.tracks.some((t) => t.readyState === 'live') })));

async function openAudio(browser, options = {}) {
  const h = await openSettings(browser, { initScript: CAPTURE_PROBE, query: '?tab=audio', ...options,
    replies: { 'plugin:window|is_focused': true, list_microphones: [{ name: 'Built-in Microphone', is_default: true },
      { name: 'Fake Default Audio Input', is_default: false }], ...options.replies } });
  await h.page.locator('.audio-tab').waitFor();
  return h;
}

const meterValue = (h) => h.page.getByRole('progressbar', { name: 'Input Level' }).getAttribute('aria-valuenow');

describe('Audio tab', { skip: skipWithoutServer }, () => {
  const browser = useBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required'] });

  test('the meter reads the fake device, follows device changes and lets go of the capture', async () => {
    const h = await openAudio(browser, { clock: false });
    await h.page.waitForFunction(() => window.__captures?.length === 1);
    await h.page.waitForFunction(() => Number(document.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')) > 0,
      null, { polling: 50, timeout: 10000 });
    const [first] = await captures(h);
    assert.deepEqual(first.constraints, { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });

    await h.page.getByLabel('Active Microphone').selectOption('Fake Default Audio Input');
    await h.page.waitForFunction(() => window.__captures.length === 2);
    await h.page.waitForFunction(() => window.__captures[0].tracks.every((t) => t.readyState === 'ended'));
    assert.deepEqual((await h.callsOf('update_setting')).at(-1).args, { key: 'selected_microphone', value: 'Fake Default Audio Input' });
    const second = (await captures(h))[1];
    assert.ok(second.constraints.audio.deviceId?.exact, 'a listed device is required exactly');

    await h.emit('corva://focus-changed', false);
    await h.page.waitForFunction(() => window.__captures.every((c) => c.tracks.every((t) => t.readyState === 'ended')));
    assert.equal(await meterValue(h), '0');
    await h.emit('corva://focus-changed', true);
    await h.page.waitForFunction(() => window.__captures.length === 3);

    await h.page.locator('.nav-item', { hasText: 'General' }).click();
    await h.page.locator('.general-tab').waitFor();
    await h.page.waitForFunction(() => window.__captures.every((c) => c.tracks.every((t) => t.readyState === 'ended')));
    assert.deepEqual((await captures(h)).map((c) => c.live), [false, false, false]);
    await h.close();
  });

  test('without the microphone permission: warning tile, no capture, bar at 0', async () => {
    const h = await openAudio(browser, { replies: { check_permissions: ['Microphone'] } });
    assert.equal(await h.page.locator('[data-permission="Microphone"]').count(), 1);
    await h.advance(500);
    assert.deepEqual(await captures(h), []);
    assert.equal(await meterValue(h), '0');
    await h.close();
  });

  test('settings shown, mute, gate committed on release only when changed, refresh', async () => {
    const h = await openAudio(browser, { replies: { get_settings: { ...SETTINGS, selected_microphone: 'Built-in Microphone',
      mute_while_recording: true }, update_setting: { deferred: true }, 'plugin:window|is_focused': false } });
    assert.equal(await h.page.getByLabel('Active Microphone').inputValue(), 'Built-in Microphone');
    assert.equal(await h.page.getByRole('switch', { name: 'Mute While Recording' }).isChecked(), true);
    assert.deepEqual(await h.page.getByLabel('Active Microphone').locator('option').allInnerTexts(),
      ['Default Device', 'Built-in Microphone (Default)', 'Fake Default Audio Input']);
    const gate = h.page.getByLabel('Silence Gate');
    assert.equal(await h.text('[data-gate-value]'), '28%');
    await gate.focus();
    await gate.press('ArrowRight');
    await h.settle();
    assert.equal(await h.text('[data-gate-value]'), '29%');
    assert.deepEqual((await h.callsOf('update_setting')).map((c) => c.args), [{ key: 'silence_gate_level', value: 29 }]);
    assert.match(await h.text('[data-gate-hint]'), /Saving\.\.\.$/);
    await h.release('update_setting', null);
    await h.settle();
    assert.doesNotMatch(await h.text('[data-gate-hint]'), /Saving/);
    await gate.press('ArrowLeft');
    await h.settle();
    assert.equal((await h.callsOf('update_setting')).length, 2);
    await h.release('update_setting', null);
    await h.emit('settings-changed', { ...SETTINGS, silence_gate_level: 28 });
    await h.settle();
    await gate.blur();
    await h.settle();
    assert.equal((await h.callsOf('update_setting')).length, 2, 'back at the stored value sends nothing');

    const lists = (await h.callsOf('list_microphones')).length;
    await h.page.getByRole('button', { name: 'Refresh devices' }).click();
    await h.waitForCalls('list_microphones', lists + 1);
    await h.close();
  });
});
