// The onboarding page from first start to completion, with each step's edge cases.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openPage, skipWithoutServer, useBrowser } from '../harness/pageHarness.js';

const RECORD = { hotkey: 'ctrl+space', selected_language: '', model_path: null, onboarding_completed: false };
const SMALL = { id: 'Small', name: 'Small', size_mb: 190, filename: 'ggml-small-q5_1.bin', url: 'https://m.example/s', downloaded: false };
const TURBO = { id: 'Turbo', name: 'Turbo', size_mb: 574, filename: 'ggml-turbo.bin', url: 'https://m.example/t', downloaded: false };

function replies(overrides = {}) {
  return {
    get_settings: RECORD, get_platform: 'linux', check_permissions: [], update_setting: null,
    get_available_models: [SMALL, TURBO], get_model_path: '/data/models/ggml-small-q5_1.bin', download_model: null,
    suspend_binding: null, resume_binding: null, change_binding: { success: true, binding: { current_binding: 'alt+k' } },
    'plugin:window|set_size': null, 'plugin:window|close': null, ...overrides,
  };
}

async function openOnboarding(browser, options = {}) {
  const h = await openPage(browser, 'onboarding', { ...options, replies: replies(options.replies) });
  await h.page.locator('[data-step="welcome"]').waitFor();
  return h;
}

const step = (h, key) => h.page.locator(`[data-step="${key}"]`).waitFor();
const button = (h, name) => h.page.getByRole('button', { name, exact: true });
const dots = (h) => h.page.locator('[data-dot]').evaluateAll((all) => all.map((d) => d.dataset.dot));
const updates = async (h) => (await h.callsOf('update_setting')).map((c) => c.args);

async function toModelStep(h) {
  await button(h, 'Start Setup').click();
  await step(h, 'permissions');
  await button(h, 'Continue').click();
  await step(h, 'model');
}

// Whether the current step fits the window (788 × 568): every button of the step inside the
// viewport, and nothing to scroll to.
const fitsWindow = (h) => h.page.evaluate(() => {
  const stepElement = document.querySelector('[data-step]');
  const scroller = stepElement.parentElement;
  const cut = [...stepElement.querySelectorAll('button')].filter((b) => {
    const box = b.getBoundingClientRect();
    return box.top < 0 || box.bottom > window.innerHeight || box.right > window.innerWidth;
  }).map((b) => b.textContent);
  return { step: stepElement.dataset.step, cut, overflow: scroller.scrollHeight - scroller.clientHeight };
});

describe('Onboarding', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  test('every step fits the window with its buttons in view, the model step with the real catalogue\'s notes', async () => {
    const folder = '/home/someone-with-a-long-name/.local/share/com.corva.app/models';
    const small = { ...SMALL, models_folder: folder, file_names: ['ggml-small-q5_1.bin', 'small-q5_1.gguf',
      'ggml-small-q5_1.gguf', 'small-q5_1.bin'], incomplete: { path: `${folder}/ggml-small-q5_1.bin`,
      size_bytes: 12_000_000, minimum_bytes: 157_286_400 }, unusable: null };
    const turbo = { ...TURBO, models_folder: folder, file_names: ['ggml-large-v3-turbo-q5_0.bin'], incomplete: null,
      unusable: { path: `${folder}/ggml-large-v3-turbo-q5_0.bin`,
        reason: `invalid model file '${folder}/ggml-large-v3-turbo-q5_0.bin': tensor 'decoder.blocks.9.attn.out.weight' is truncated (1769472 bytes expected)` } };
    // The hotkey step at its fullest: the default is held by another program and the test passed.
    const inUse = { success: false, binding: null, state: 'in_use',
      error: 'Failed to register shortcut: the key combination alt+space is taken by another program' };
    const h = await openOnboarding(browser, { replies: { get_available_models: [small, turbo], get_binding_status: inUse } });
    const seen = [];
    const look = async () => seen.push(await fitsWindow(h));
    await look();
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    await h.settle();
    await look();
    await button(h, 'Continue').click();
    await h.page.locator('[data-model="Turbo"] [data-model-unusable]').waitFor();
    await look();
    await h.waitForListener('models-changed');
    await h.setReply('get_available_models', [{ ...small, downloaded: true, incomplete: null }, turbo]);
    await h.emit('models-changed', null);
    await h.page.locator('[data-model="Small"].active').waitFor();
    await button(h, 'Continue').click();
    await step(h, 'language');
    await look();
    await button(h, 'Continue').click();
    await step(h, 'hotkey');
    await h.page.locator('[data-hotkey-in-use="in_use"]').waitFor();
    await h.waitForListener('hotkey-pressed');
    await h.emit('hotkey-pressed', 'stop');
    await h.page.getByText('Works perfectly! You are ready to go.').waitFor();
    await look();
    await button(h, 'Continue').click();
    await step(h, 'complete');
    await look();
    assert.deepEqual(seen, ['welcome', 'permissions', 'model', 'language', 'hotkey', 'complete']
      .map((key) => ({ step: key, cut: [], overflow: 0 })));
    await h.close();
  });

  test('first start to completion: loading, dots, download to Continue, language, hotkey, finish', async () => {
    const h = await openOnboarding(browser);
    assert.deepEqual((await h.callsOf('plugin:window|set_size'))[0].args, { size: { type: 'Logical', width: 740, height: 560 } });
    assert.equal(await h.page.evaluate(() => document.activeElement.textContent), 'Start Setup');
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    // Linux: the sound server and the X server are checked, nothing is granted.
    assert.deepEqual(await h.page.locator('[data-permission-tile]').evaluateAll((t) => t.map((e) => e.dataset.permissionTile)),
      ['microphone', 'accessibility']);
    assert.equal(await h.page.locator('[data-permission-tile="accessibility"] .name').innerText(), 'Keys & Paste');
    assert.match(await h.page.locator('[data-step="permissions"]').innerText(), /sound server[\s\S]*X server/);
    assert.doesNotMatch(await h.page.locator('[data-step="permissions"]').innerText(), /macOS|\/Applications/);
    await button(h, 'Continue').click();
    await step(h, 'model');
    assert.deepEqual(await dots(h), ['done', 'done', 'current', 'later', 'later', 'later']);
    await h.page.locator('[data-model="Small"]').waitFor();
    assert.equal(await button(h, 'Continue').isDisabled(), true);
    await h.page.locator('[data-model="Small"]').click();
    await h.settle();
    assert.equal((await h.callsOf('get_model_path')).length, 0, 'a model not downloaded cannot be chosen');

    await h.waitForListener('model-download-error');
    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.waitForCalls('download_model');
    assert.deepEqual((await h.callsOf('download_model'))[0].args, { modelId: 'Small', url: 'https://m.example/s', filename: 'ggml-small-q5_1.bin' });
    assert.equal(await h.page.locator('[data-model="Small"] .download-btn').count(), 0);
    await h.page.locator('[data-model="Turbo"] .download-btn').click();
    await h.settle();
    assert.equal((await h.callsOf('download_model')).length, 1, 'one download at a time');
    await h.emit('model-download-progress', { model_id: 'Small', downloaded: 1, total: 2, percentage: 42 });
    await h.settle();
    assert.equal(await h.page.locator('[data-model="Small"] [data-progress-fill]').evaluate((e) => e.style.width), '42%');
    await h.setReply('get_available_models', [{ ...SMALL, downloaded: true }, TURBO]);
    await h.emit('model-download-complete', 'Small');
    await h.page.locator('[data-model="Small"].active').waitFor();
    await h.page.waitForFunction(() => !document.querySelector('[data-step="model"] button.flex-1').disabled);
    assert.deepEqual(await updates(h), [{ key: 'model_path', value: '/data/models/ggml-small-q5_1.bin' }]);

    await button(h, 'Continue').click();
    await step(h, 'language');
    await h.page.getByLabel('Recognition Language').selectOption('de');
    await h.settle();
    assert.deepEqual((await updates(h)).at(-1), { key: 'selected_language', value: 'de' });

    await button(h, 'Continue').click();
    await step(h, 'hotkey');
    await h.waitForListener('hotkey-pressed');
    assert.equal(await h.text('[data-hotkey-display]'), 'Ctrl+Space');
    await h.page.keyboard.down('Control');
    await h.page.keyboard.press('Space');
    await h.page.keyboard.up('Control');
    await h.page.getByText('Works perfectly! You are ready to go.').waitFor();
    assert.equal(await h.page.getByText('Detected: ', { exact: false }).innerText(), 'Detected: Start Recording');

    await h.page.locator('[data-hotkey-display]').click();
    await h.waitForCalls('suspend_binding');
    await h.page.locator('.resin-hotkey-display.recording').waitFor();
    await h.page.keyboard.down('Alt');
    await h.page.keyboard.down('KeyK');
    await h.page.keyboard.up('KeyK');
    await h.page.keyboard.up('Alt');
    await h.waitForCalls('resume_binding');
    assert.deepEqual((await h.callsOf('change_binding'))[0].args, { newBinding: 'alt+k' });
    await h.page.getByText('Press the hotkey now to verify it works.').waitFor();
    assert.equal(await h.text('[data-hotkey-display]'), 'Alt+K');
    // The core broadcasts the record it saved for the new hotkey.
    await h.emit('settings-changed', { ...RECORD, selected_language: 'de', model_path: '/data/models/ggml-small-q5_1.bin',
      hotkey: 'alt+k' });

    await button(h, 'Back').click();
    await step(h, 'language');
    assert.equal(await h.page.getByLabel('Recognition Language').inputValue(), 'de', 'the root keeps the changed record');
    await button(h, 'Continue').click();
    await step(h, 'hotkey');
    assert.equal(await h.text('[data-hotkey-display]'), 'Alt+K', 'the step mounts again with the saved hotkey');
    await button(h, 'Continue').click();
    await step(h, 'complete');
    await button(h, 'Finish & Minimize').click();
    await h.waitForCalls('plugin:window|close');
    assert.deepEqual((await updates(h)).at(-1), { key: 'onboarding_completed', value: true });
    await h.close();
  });

  test('model step: preselection by the stored path, by list order, and a failed download', async () => {
    const both = [{ ...SMALL, downloaded: true }, { ...TURBO, downloaded: true }];
    let h = await openOnboarding(browser, { replies: { get_available_models: [both[1], both[0]],
      get_settings: { ...RECORD, model_path: '/data/models/ggml-small-q5_1.bin' } } });
    await toModelStep(h);
    await h.page.locator('[data-model="Small"].active').waitFor();
    await h.waitForCalls('get_model_path');
    assert.deepEqual((await h.callsOf('get_model_path'))[0].args, { modelId: 'Small' });
    assert.deepEqual(await updates(h), [], 'the same path is not written again');
    await h.close();

    h = await openOnboarding(browser, { replies: { get_available_models: [both[1], both[0]], get_model_path: '/data/models/ggml-turbo.bin' } });
    await toModelStep(h);
    await h.page.locator('[data-model="Turbo"].active').waitFor();
    await h.waitForCalls('update_setting');
    assert.deepEqual(await updates(h), [{ key: 'model_path', value: '/data/models/ggml-turbo.bin' }]);
    await h.close();

    h = await openOnboarding(browser, { allowConsoleErrors: ['Download failed'] });
    await toModelStep(h);
    await h.waitForListener('model-download-error');
    await h.page.locator('[data-model="Turbo"] .download-btn').click();
    await h.waitForCalls('download_model');
    await h.emit('model-download-error', { model_id: 'Turbo', error: 'HTTP 404' });
    await h.page.locator('[data-model="Turbo"] .download-btn').waitFor();
    assert.equal(await h.text('[data-step="model"] [role="alert"]'), 'Failed to download Turbo: HTTP 404');
    assert.equal(await button(h, 'Continue').isDisabled(), true);
    await button(h, 'Back').click();
    await step(h, 'permissions');
    await h.close();
  });

  test('model step: a failed download shows its text and can be tried again until it completes', async () => {
    const folder = '/home/user/.local/share/corvane/models';
    const small = { ...SMALL, models_folder: folder, file_names: ['ggml-small-q5_1.bin', 'small-q5_1.gguf'],
      incomplete: { path: `${folder}/ggml-small-q5_1.bin`, size_bytes: 3_000_000, minimum_bytes: 157_286_400 } };
    const turbo = { ...TURBO, models_folder: folder, file_names: ['ggml-large-v3-turbo-q5_0.bin'], incomplete: null };
    const h = await openOnboarding(browser, { replies: { get_available_models: [small, turbo], download_model: { reject: 'Invalid model file name' } },
      allowConsoleErrors: ['Download failed'] });
    await toModelStep(h);
    await h.page.locator('[data-model="Small"] [data-model-incomplete]').waitFor();
    assert.equal(await h.text('[data-model="Small"] [data-model-incomplete]'),
      `Incomplete file: ${folder}/ggml-small-q5_1.bin has 3 MB of at least 157 MB and is not used. Download replaces it.`);
    assert.equal(await h.text('[data-models-folder]'), `To add a model by hand, put its file in ${folder}.`);
    assert.equal(await h.text('[data-model-file-names="Small"]'), 'Small: ggml-small-q5_1.bin, small-q5_1.gguf');

    // The command itself fails: its text, and the button again.
    await h.waitForListener('model-download-error');
    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.page.locator('[data-step="model"] [role="alert"]').waitFor();
    assert.equal(await h.text('[data-step="model"] [role="alert"]'), 'Failed to download Small: Invalid model file name');

    // The core's task fails: its text; a new try clears it and completes.
    await h.setReply('download_model', null);
    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.waitForCalls('download_model', 2);
    assert.equal(await h.page.locator('[data-step="model"] [role="alert"]').count(), 0, 'a new try clears the error');
    await h.emit('model-download-error', { model_id: 'Small', error: 'the download of Small ended after 0 bytes' });
    await h.page.locator('[data-model="Small"] .download-btn').waitFor();
    assert.equal(await h.text('[data-step="model"] [role="alert"]'), 'Failed to download Small: the download of Small ended after 0 bytes');
    assert.equal(await button(h, 'Continue').isDisabled(), true);

    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.waitForCalls('download_model', 3);
    await h.setReply('get_available_models', [{ ...small, downloaded: true, incomplete: null }, turbo]);
    await h.emit('model-download-complete', 'Small');
    await h.page.locator('[data-model="Small"].active').waitFor();
    await h.page.waitForFunction(() => !document.querySelector('[data-step="model"] button.flex-1').disabled);
    assert.equal(await h.page.locator('[data-step="model"] [role="alert"]').count(), 0);
    assert.equal(await h.page.locator('[data-model-incomplete]').count(), 0);
    await h.close();
  });

  test('model step: a whole file that does not load is unusable, not preselected, and offers its download', async () => {
    const path = '/home/user/.local/share/corvane/models/ggml-small-q5_1.bin';
    const reason = `invalid model file '${path}': tensor 'decoder.blocks.9.attn.out.weight' is truncated (1769472 bytes expected)`;
    const small = { ...SMALL, downloaded: false, incomplete: null, unusable: { path, reason } };
    const h = await openOnboarding(browser, { replies: { get_available_models: [small, { ...TURBO, downloaded: false }],
      download_model: null } });
    await toModelStep(h);
    await h.page.locator('[data-model="Small"] [data-model-unusable]').waitFor();
    assert.equal(await h.text('[data-model="Small"] [data-model-unusable]'),
      `Unusable file: ${path} does not load (${reason}). Download replaces it.`);
    assert.equal(await h.page.locator('[data-model].active').count(), 0);
    assert.equal(await button(h, 'Continue').isDisabled(), true);
    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.waitForCalls('download_model');
    await h.close();
  });

  test('model step: a model file placed by hand is noticed and preselected at once', async () => {
    const h = await openOnboarding(browser, { replies: { get_available_models: [SMALL, TURBO],
      get_model_path: '/models/ggml-turbo.bin' } });
    await toModelStep(h);
    await h.page.locator('[data-model="Turbo"] .download-btn').waitFor();
    await h.waitForListener('models-changed');
    await h.setReply('get_available_models', [SMALL, { ...TURBO, downloaded: true }]);
    await h.emit('models-changed', null);
    await h.page.locator('[data-model="Turbo"].active').waitFor();
    await h.waitForCalls('update_setting');
    assert.deepEqual((await updates(h)).at(-1),
      { key: 'model_path', value: '/models/ggml-turbo.bin' });
    assert.equal(await button(h, 'Continue').isDisabled(), false);
    await h.close();
  });

  test('permissions on Wayland: the step says what sending keys is for and asks the desktop there', async () => {
    const h = await openOnboarding(browser, { replies: {
      check_permissions: { sequence: [['KeyAccess:not_asked'], ['KeyAccess:granted']] }, request_accessibility_permission: null } });
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    const tile = h.page.locator('[data-permission-tile="accessibility"]');
    assert.equal(await tile.locator('.name').innerText(), 'Keys & Paste');
    assert.match(await tile.innerText(), /Ctrl\+V or Shift\+Insert through the desktop's remote desktop portal/);
    assert.doesNotMatch(await h.page.locator('[data-step="permissions"]').innerText(), /X server|macOS/);
    assert.equal(await tile.locator('[data-status]').getAttribute('data-status'), 'missing');
    await tile.getByRole('button', { name: 'Allow' }).click();
    await tile.locator('[data-status="granted"]').waitFor();
    assert.equal((await h.callsOf('request_accessibility_permission')).length, 1);
    assert.equal(await tile.getByRole('button').count(), 0);
    assert.match(await tile.innerText(), /the desktop lets Corvane send the paste keys/);
    await h.close();
  });

  test('permissions on macOS: install path blocks Continue; a grant in time rechecks at once', async () => {
    const h = await openOnboarding(browser, { replies: { get_platform: 'macos',
      check_permissions: { sequence: [['InstallToApplications', 'Microphone'], ['InstallToApplications', 'Microphone'],
        ['InstallToApplications'], ['InstallToApplications']] }, request_microphone_permission: null } });
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    await h.page.locator('[data-permission-tile="install"]').waitFor();
    assert.equal(await h.page.locator('[data-permission-tile]').count(), 3);
    await h.page.locator('[data-permission-tile="microphone"]').getByRole('button', { name: 'Grant Access' }).click();
    await h.waitForCalls('check_permissions', 2);
    await h.advance(250);
    await h.waitForCalls('check_permissions', 4);
    await h.page.locator('[data-permission-tile="microphone"] [data-status="granted"]').waitFor();
    assert.equal((await h.callsOf('open_microphone_preferences')).length, 0);
    assert.equal(await button(h, 'Continue').isDisabled(), true);
    await h.close();
  });

  test('hotkey step: the core\'s stop event, Escape, a failed suspend; finish failure keeps the window', async () => {
    const h = await openOnboarding(browser, { replies: { get_settings: { ...RECORD, hotkey: 'option+space' },
      update_setting: { reject: 'disk full' } }, allowConsoleErrors: ['Failed to complete onboarding:', 'Failed to suspend binding',
      'Failed to fetch models: disk full'] });
    await button(h, 'Start Setup').click();
    for (const key of ['permissions', 'model', 'language']) {
      await step(h, key);
      if (key === 'model') {
        await h.setReply('get_available_models', [{ ...SMALL, downloaded: true }]);
        await button(h, 'Back').click();
        await step(h, 'permissions');
        await button(h, 'Continue').click();
        await h.page.locator('[data-model="Small"].active').waitFor();
      }
      await button(h, 'Continue').click();
    }
    await step(h, 'hotkey');
    await h.waitForListener('hotkey-pressed');
    await h.emit('hotkey-pressed', 'stop');
    await h.page.getByText('Detected: Stop Recording').waitFor();

    await h.page.locator('[data-hotkey-display]').click();
    await h.page.locator('.resin-hotkey-display.recording').waitFor();
    await h.page.keyboard.press('Escape');
    await h.waitForCalls('resume_binding');
    assert.equal((await h.callsOf('change_binding')).length, 0);

    await h.setReply('suspend_binding', { reject: 'busy' });
    await h.page.locator('[data-hotkey-display]').click();
    await h.page.getByText('Failed to pause active hotkey while recording a new one.').waitFor();
    assert.equal(await h.page.locator('.resin-hotkey-display.recording').count(), 0);

    await button(h, 'Continue').click();
    await button(h, 'Finish & Minimize').click();
    await h.page.locator('[data-banner]').waitFor();
    assert.equal(await h.text('[data-banner]'), 'Failed to complete onboarding');
    assert.equal((await h.callsOf('plugin:window|close')).length, 0);
    await step(h, 'complete');
    await h.close();
  });
  test('hotkey step: a hotkey another program holds shows "in use" until a new key registers', async () => {
    const reason = 'Failed to register shortcut: the key combination alt+space is taken by another program';
    const h = await openOnboarding(browser, { replies: {
      get_settings: { ...RECORD, hotkey: 'option+space', model_path: '/data/models/ggml-small-q5_1.bin' },
      get_available_models: [{ ...SMALL, downloaded: true }, TURBO],
      get_binding_status: { success: false, binding: null, error: reason, state: 'in_use' } } });
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    await button(h, 'Continue').click();
    await h.page.locator('[data-model="Small"].active').waitFor();
    await button(h, 'Continue').click();
    await step(h, 'language');
    await button(h, 'Continue').click();
    await step(h, 'hotkey');
    const notice = h.page.locator('[data-hotkey-in-use="in_use"]');
    await notice.waitFor();
    assert.equal(await h.text('[data-hotkey-intro]'), 'This hotkey does not work yet. Choose another key below.');
    assert.equal(await notice.locator('.font-semibold').innerText(), 'Alt+Space is already in use by another program.');
    assert.equal(await h.text('[data-hotkey-in-use-reason]'), reason);
    // The keys pressed inside the page do not pass for a working hotkey.
    await h.page.keyboard.press('Alt+Space');
    await h.settle();
    assert.equal(await h.page.getByText('Works perfectly! You are ready to go.').count(), 0);

    await h.setReply('get_binding_status', { success: true, binding: { id: 'main', current_binding: 'alt+k', default_binding: 'option+space' }, error: null, state: 'registered' });
    await h.page.locator('[data-hotkey-display]').click();
    await h.page.locator('.resin-hotkey-display.recording').waitFor();
    await h.page.keyboard.down('Alt');
    await h.page.keyboard.press('KeyK');
    await h.page.keyboard.up('Alt');
    await h.waitForCalls('resume_binding');
    await notice.waitFor({ state: 'detached' });
    assert.equal(await h.text('[data-hotkey-intro]'), 'The default hotkey is set. Test it or change it below.');
    assert.equal(await h.text('[data-hotkey-display]'), 'Alt+K');
    await h.close();
  });

  test('the utility classes win over the design rules: red marks and borders stay red, disabled buttons say so', async () => {
    const h = await openOnboarding(browser, { replies: { get_platform: 'macos', check_permissions: ['Microphone', 'Accessibility'] } });
    await button(h, 'Start Setup').click();
    await step(h, 'permissions');
    await h.page.locator('[data-permission-tile="microphone"] [data-status="missing"]').waitFor();
    const style = (selector, property) => h.page.locator(selector).first()
      .evaluate((element, name) => getComputedStyle(element)[name], property);
    const recoloured = ['rgba(255, 255, 255, 0.03)', 'rgba(255, 255, 255, 0.1)', 'rgba(255, 255, 255, 0.08)'];
    assert.ok(!recoloured.includes(await style('[data-permission-tile="microphone"] [data-status="missing"]', 'backgroundColor')));
    assert.ok(!recoloured.includes(await style('[data-permission-tile="microphone"]', 'borderTopColor')));
    assert.equal(await button(h, 'Continue').isDisabled(), true);
    assert.equal(await style('[data-step="permissions"] button.flex-1', 'cursor'), 'not-allowed');
    assert.equal(await style('[data-step="permissions"] button.flex-1', 'opacity'), '0.5');
    await h.close();
  });
});
