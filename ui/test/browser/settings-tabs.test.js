// The Model, History, Vocabulary, Advanced and Diagnostics tabs: load, empty, error and retry states,
// their commands with arguments, their events and timers.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { SETTINGS, openSettings } from '../harness/settingsReplies.js';

const MiB = 1024 * 1024;
const MODELS = [
  { id: 'Small', name: 'Small', size_mb: 190, filename: 'ggml-small-q5_1.bin', url: 'https://models.example/small', downloaded: true },
  { id: 'Turbo', name: 'Turbo', size_mb: 574, filename: 'ggml-turbo.bin', url: 'https://models.example/turbo', downloaded: false },
];

async function openTab(browser, tab, options = {}) {
  const h = await openSettings(browser, { ...options, query: `?tab=${tab}` });
  await h.page.locator(`[data-tab="${tab}"], .resin-empty-state`).first().waitFor();
  return h;
}

const rows = (from, to) => Array.from({ length: from - to + 1 }, (_, i) => ({
  id: from - i, text: `entry ${from - i}`, timestamp: '2026-02-28T09:30:00Z', duration_ms: 75000, language: 'en',
  window_title: '', process_name: '',
}));

// A history store of newest-first rows answering get_history by offset, as the core does.
const historyStore = (h, all) => h.page.evaluate((stored) => {
  window.__history = stored;
  const post = window.webkit.messageHandlers.corvaIpc.postMessage;
  window.webkit.messageHandlers.corvaIpc.postMessage = async (message) => {
    if (message.cmd !== 'get_history') return post(message);
    window.__mock.calls.push(JSON.parse(JSON.stringify(message)));
    return window.__history.slice(message.args.offset, message.args.offset + message.args.limit);
  };
}, all);

const browser = useBrowser();

describe('Model tab', { skip: skipWithoutServer }, () => {
  test('tiles, selection of a downloaded model only, download progress, completion and error', async () => {
    const h = await openTab(browser, 'model', { replies: { get_available_models: MODELS, set_selected_model: null,
      download_model: null, get_selected_model: 'Small' }, allowConsoleErrors: ['Failed to set model:'] });
    assert.equal(await h.page.locator('.resin-tile.active').getAttribute('data-model'), 'Small');
    assert.equal(await h.text('[data-model="Small"] [data-model-status]'), 'Downloaded');
    await h.page.locator('[data-model="Turbo"]').click();
    await h.settle();
    assert.equal((await h.callsOf('set_selected_model')).length, 0, 'a tile not downloaded selects nothing');

    await h.waitForListener('model-download-error');
    await h.page.locator('[data-model="Turbo"] .download-btn').click();
    await h.settle();
    assert.deepEqual((await h.callsOf('download_model'))[0].args,
      { modelId: 'Turbo', url: 'https://models.example/turbo', filename: 'ggml-turbo.bin' });
    assert.equal(await h.text('[data-model="Turbo"] [data-progress-percent]'), '0%');
    await h.emit('model-download-progress', { model_id: 'Turbo', downloaded: 50 * MiB, total: 190 * MiB, percentage: 0 });
    await h.settle();
    assert.equal(await h.text('[data-model="Turbo"] [data-model-status]'), '26%\n190 MB');
    await h.emit('model-download-error', { model_id: 'Turbo', error: 'HTTP 503' });
    await h.settle();
    assert.equal(await h.text('[role="alert"]'), 'Failed to download Turbo: HTTP 503');
    assert.equal(await h.page.locator('[data-model="Turbo"] .download-btn').count(), 1);

    await h.page.locator('[data-model="Turbo"] .download-btn').click();
    await h.settle();
    assert.equal(await h.page.locator('[role="alert"]').count(), 0, 'a download clears the error');
    await h.setReply('get_available_models', [MODELS[0], { ...MODELS[1], downloaded: true }]);
    await h.emit('model-download-complete', 'Turbo');
    await h.page.locator('[data-model="Turbo"] [data-model-status="downloaded"]').waitFor();

    await h.setReply('set_selected_model', { reject: 'model file missing' });
    await h.page.locator('[data-model="Turbo"]').click();
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Failed to set model: model file missing');
    assert.equal(await h.page.locator('.resin-tile.active').getAttribute('data-model'), 'Small');
    await h.close();
  });

  test('an incomplete file is shown as such, and where files placed by hand go', async () => {
    const folder = '/home/user/.local/share/corvane/models';
    const models = [
      { ...MODELS[0], downloaded: false, models_folder: folder, file_names: ['ggml-small-q5_1.bin', 'small-q5_1.gguf'],
        incomplete: { path: `${folder}/ggml-small-q5_1.bin`, size_bytes: 12_000_000, minimum_bytes: 157_286_400 } },
      { ...MODELS[1], models_folder: folder, file_names: ['ggml-large-v3-turbo-q5_0.bin'], incomplete: null },
    ];
    const h = await openTab(browser, 'model', { replies: { get_available_models: models, get_selected_model: 'Small' } });
    await h.page.locator('[data-model="Small"] [data-model-incomplete]').waitFor();
    assert.equal(await h.text('[data-model="Small"] [data-model-incomplete]'),
      `Incomplete file: ${folder}/ggml-small-q5_1.bin has 12 MB of at least 157 MB and is not used. Download replaces it.`);
    assert.equal(await h.page.locator('[data-model="Small"] .download-btn').count(), 1);
    assert.equal(await h.page.locator('[data-model="Turbo"] [data-model-incomplete]').count(), 0);
    assert.equal(await h.text('[data-models-folder]'), `To add a model by hand, put its file in ${folder}.`);
    assert.equal(await h.text('[data-model-file-names="Small"]'), 'Small: ggml-small-q5_1.bin, small-q5_1.gguf');
    assert.equal(await h.text('[data-model-file-names="Turbo"]'), 'Turbo: ggml-large-v3-turbo-q5_0.bin');
    await h.close();
  });

  test('a whole file that does not load is shown unusable with the reason, and can be downloaded again', async () => {
    const path = '/home/user/.local/share/corvane/models/ggml-small-q5_1.bin';
    const reason = `invalid model file '${path}': tensor 'decoder.blocks.9.attn.out.weight' is truncated (1769472 bytes expected)`;
    const models = [{ ...MODELS[0], downloaded: false, incomplete: null, unusable: { path, reason } }, MODELS[1]];
    const h = await openTab(browser, 'model', { replies: { get_available_models: models, get_selected_model: 'Small',
      download_model: null } });
    await h.page.locator('[data-model="Small"] [data-model-unusable]').waitFor();
    assert.equal(await h.text('[data-model="Small"] [data-model-unusable]'),
      `Unusable file: ${path} does not load (${reason}). Download replaces it.`);
    assert.equal(await h.page.locator('[data-model="Small"] [data-model-status="downloaded"]').count(), 0);
    await h.page.locator('[data-model="Small"] .download-btn').click();
    await h.waitForCalls('download_model');
    assert.equal((await h.callsOf('download_model'))[0].args.modelId, 'Small');
    assert.equal(await h.page.locator('[data-model="Turbo"] [data-model-unusable]').count(), 0);
    await h.close();
  });

  test('a model file placed in the models folder shows without leaving the tab', async () => {
    const h = await openTab(browser, 'model', { replies: { get_available_models: MODELS, get_selected_model: 'Small' } });
    await h.page.locator('[data-model="Turbo"] .download-btn').waitFor();
    await h.waitForListener('models-changed');
    await h.setReply('get_available_models', [MODELS[0], { ...MODELS[1], downloaded: true }]);
    await h.emit('models-changed', null);
    await h.page.locator('[data-model="Turbo"] [data-model-status="downloaded"]').waitFor();
    await h.close();
  });

  test('language list switch, extra entry, and the settings sent', async () => {
    const h = await openTab(browser, 'model', { replies: { get_available_models: MODELS,
      get_settings: { ...SETTINGS, selected_language: 'cy' } }, allowConsoleErrors: ['Failed to'] });
    const select = h.page.getByLabel('Recognition Language');
    const values = () => select.locator('option').evaluateAll((options) => options.map((o) => o.value));
    assert.deepEqual((await values()).slice(0, 2), ['auto', 'cy']);
    await h.page.getByRole('button', { name: 'Show all languages' }).click();
    await h.settle();
    assert.equal((await values()).length, 101);
    assert.ok(await h.page.getByRole('button', { name: 'Show fewer languages' }).isVisible());
    assert.equal(await select.inputValue(), 'cy');
    assert.equal((await h.callsOf('update_setting')).length, 0, 'the switch sends nothing');
    await select.selectOption('de');
    await h.page.getByLabel('Hardware Acceleration').selectOption('cpu_only');
    await h.settle();
    assert.deepEqual((await h.callsOf('update_setting')).map((c) => c.args),
      [{ key: 'selected_language', value: 'de' }, { key: 'hardware_acceleration_mode', value: 'cpu_only' }]);
    await h.setReply('update_setting', { reject: 'bad value' });
    await h.page.getByLabel('Hardware Acceleration').selectOption('auto');
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Failed to set hardware acceleration: bad value');
    await h.close();
  });
});

describe('History tab', { skip: skipWithoutServer }, () => {
  test('empty, error with retry, and a platform without the clear button', async () => {
    const h = await openTab(browser, 'history', { replies: { get_history: { sequence: [{ reject: 'db locked' }, []] },
      get_platform: 'freebsd' }, allowConsoleErrors: ['Failed to load history entries:'] });
    await h.page.locator('[data-history-error]').waitFor();
    assert.equal(await h.text('[data-history-error]'), 'Failed to load history entries from disk.');
    await h.page.getByRole('button', { name: 'Retry Loading' }).click();
    await h.page.getByText('No transcriptions yet.', { exact: false }).waitFor();
    assert.deepEqual((await h.callsOf('get_history')).map((c) => c.args), [{ limit: 50, offset: 0 }, { limit: 50, offset: 0 }]);
    await h.setReply('get_history', rows(1, 1));
    await h.emit('history-updated');
    await h.page.locator('[data-history-entry="1"]').waitFor();
    assert.equal(await h.page.locator('[data-clear-history]').count(), 0);
    assert.equal(await h.page.locator('[data-history-footer]').count(), 0);
    await h.close();
  });

  test('Load Older after new rows were stored shows no entry twice; a short page ends the list', async () => {
    const h = await openTab(browser, 'history', { replies: { get_history: [] } });
    await historyStore(h, rows(60, 1));
    await h.waitForListener('history-updated');
    await h.emit('history-updated');
    await h.page.locator('[data-history-entry="11"]').waitFor();
    assert.equal(await h.page.locator('[data-history-entry]').count(), 50);
    await h.page.evaluate(() => { window.__history = [63, 62, 61].map((id) => ({ ...window.__history[0], id, text: `entry ${id}` })).concat(window.__history); });
    await h.page.getByRole('button', { name: 'Load Older' }).click();
    await h.page.locator('[data-history-entry="1"]').waitFor();
    const ids = await h.page.locator('[data-history-entry]').evaluateAll((tiles) => tiles.map((t) => Number(t.dataset.historyEntry)));
    assert.equal(ids.length, 60);
    assert.equal(new Set(ids).size, 60);
    assert.deepEqual((await h.callsOf('get_history')).at(-1).args, { limit: 50, offset: 50 });
    assert.equal(await h.page.getByRole('button', { name: 'Load Older' }).count(), 0);
    await h.close();
  });

  test('new entries while scrolled down, Show, copy mark and two-click clear on the clock', async () => {
    const h = await openTab(browser, 'history', { replies: { get_history: rows(50, 1), clear_history: 3 } });
    await h.page.locator('[data-history-entry="50"]').waitFor();
    assert.equal(await h.text('[data-history-entry="50"] .resin-history-meta'), `${await h.page.evaluate(() => new Intl.DateTimeFormat(undefined, { dateStyle: 'short', timeStyle: 'short' }).format(new Date('2026-02-28T09:30:00Z')))}\n•\n1m 15s\n•\nEN`);
    await h.waitForListener('history-updated');
    await h.page.evaluate(() => { const v = document.querySelector('.scrollbar-viewport'); v.scrollTop = 300; v.dispatchEvent(new Event('scroll')); });
    await h.emit('history-updated');
    await h.emit('history-updated');
    await h.settle();
    assert.equal(await h.text('[data-new-entries] .name'), 'New entries: 2');
    assert.equal((await h.callsOf('get_history')).length, 1);
    await h.page.getByRole('button', { name: 'Show' }).click();
    await h.settle();
    assert.equal(await h.page.locator('[data-new-entries]').count(), 0);
    assert.equal((await h.callsOf('get_history')).length, 2);
    assert.equal(await h.page.evaluate(() => document.querySelector('.scrollbar-viewport').scrollTop), 0);
    await h.emit('history-updated');
    await h.settle();
    assert.equal((await h.callsOf('get_history')).length, 3, 'at the top the list reloads at once');

    const copy = h.page.locator('[data-history-entry="50"] [aria-label="Copy to clipboard"]');
    await copy.click();
    await h.settle();
    assert.equal(await copy.getAttribute('data-copied'), 'true');
    await h.advance(2000);
    assert.equal(await copy.getAttribute('data-copied'), 'false');

    const clear = h.page.locator('[data-clear-history]');
    await clear.click();
    assert.equal(await clear.innerText(), 'Confirm Clear');
    assert.equal(await clear.evaluate((element) => getComputedStyle(element).color), 'rgb(255, 255, 255)', 'white on the accent');
    await h.advance(5000);
    assert.equal(await clear.innerText(), 'Clear History');
    assert.equal((await h.callsOf('clear_history')).length, 0);
    await clear.click();
    await h.advance(4000);
    await clear.click();
    await h.page.getByText('No transcriptions yet.', { exact: false }).waitFor();
    assert.equal((await h.callsOf('clear_history')).length, 1);
    await h.close();
  });

  test('a failed clear shows its error view', async () => {
    const h = await openTab(browser, 'history', { replies: { get_history: rows(2, 1), clear_history: { reject: 'io' } },
      allowConsoleErrors: ['Failed to clear history entries:'] });
    const clear = h.page.locator('[data-clear-history]');
    await clear.click();
    await clear.click();
    await h.page.locator('[data-history-error]').waitFor();
    assert.equal(await h.text('[data-history-error]'), 'Failed to clear history entries.');
    await h.close();
  });
});

describe('Vocabulary tab', { skip: skipWithoutServer }, () => {
  test('add, duplicate, remove, import, refused import, export and the settings event', async () => {
    const h = await openTab(browser, 'vocabulary', { replies: { get_settings: { ...SETTINGS, custom_words: ['beta'] },
      add_custom_word: null, remove_custom_word: null, update_custom_words: null } });
    const input = h.page.getByLabel('New word');
    await input.fill('  Kubernetes  ');
    await input.press('Enter');
    await h.page.getByText('2 words in vocabulary').waitFor();
    assert.deepEqual((await h.callsOf('add_custom_word'))[0].args, { word: 'Kubernetes' });
    assert.equal(await input.inputValue(), '');
    await input.fill('beta');
    await h.page.getByRole('button', { name: 'Add', exact: true }).click();
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Word already exists in vocabulary');
    assert.equal((await h.callsOf('add_custom_word')).length, 1);

    await h.page.getByTitle('Remove Kubernetes').click();
    await h.page.getByText('1 word in vocabulary').waitFor();
    assert.deepEqual((await h.callsOf('remove_custom_word'))[0].args, { word: 'Kubernetes' });

    await h.page.getByRole('button', { name: 'Import List' }).click();
    const box = h.page.getByLabel('Import words');
    await box.fill('word\u0000\u0001PK\u0003\u0004 binary');
    await h.page.getByRole('button', { name: 'Import', exact: true }).click();
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Import must be plain text: words separated by commas or new lines');
    await box.fill('alpha\nbeta\n\ngamma,,alpha');
    await h.page.getByRole('button', { name: 'Import', exact: true }).click();
    await h.page.locator('[data-import-box]').waitFor({ state: 'detached' });
    assert.deepEqual((await h.callsOf('update_custom_words')).map((c) => c.args), [{ words: ['beta', 'alpha', 'gamma'] }]);
    assert.equal(await h.page.locator('[role="alert"]').count(), 0);

    await h.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: browser.origin });
    await h.page.getByRole('button', { name: 'Export to Clipboard' }).click();
    await h.settle();
    assert.equal(await h.page.evaluate(() => navigator.clipboard.readText()), 'beta, alpha, gamma');

    await h.emit('settings-changed', { ...SETTINGS, custom_words: ['only'] });
    await h.page.getByText('1 word in vocabulary').waitFor();
    await h.close();
  });

  test('a refused word shows the core\'s text and changes nothing', async () => {
    const h = await openTab(browser, 'vocabulary', { replies: { add_custom_word: { reject: 'Vocabulary is full' } },
      allowConsoleErrors: ['Failed to add custom word:'] });
    await h.page.getByLabel('New word').fill('delta');
    await h.page.getByRole('button', { name: 'Add', exact: true }).click();
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Vocabulary is full');
    assert.equal(await h.page.locator('.resin-word-chip').count(), 0);
    assert.equal(await h.page.getByRole('button', { name: 'Export to Clipboard' }).isDisabled(), true);
    await h.close();
  });
});

describe('Advanced and Diagnostics tabs', { skip: skipWithoutServer }, () => {
  test('model path per keystroke and null when empty; retention only at 1 or more; level select', async () => {
    const h = await openTab(browser, 'advanced', { replies: { get_settings: { ...SETTINGS, history_retention_days: 0 } } });
    const path = h.page.getByLabel('Model Path');
    await path.pressSequentially('/m/a.bin');
    await path.fill('');
    await h.settle();
    const sent = (await h.callsOf('update_setting')).map((c) => c.args);
    assert.equal(sent.length, 9);
    assert.deepEqual(sent.at(-2), { key: 'model_path', value: '/m/a.bin' });
    assert.deepEqual(sent.at(-1), { key: 'model_path', value: null });
    const retention = h.page.getByLabel('History Retention');
    assert.equal(await retention.inputValue(), '30');
    await retention.fill('0');
    await h.settle();
    assert.equal(await retention.inputValue(), '30');
    await retention.fill('400');
    await h.page.getByLabel('Logging Verbosity').selectOption('debug');
    await h.settle();
    assert.deepEqual((await h.callsOf('update_setting')).slice(9).map((c) => c.args),
      [{ key: 'history_retention_days', value: 400 }, { key: 'logging_level', value: 'debug' }]);
    assert.equal(await h.page.getByRole('switch', { name: 'Context Awareness' }).isDisabled(), true);
    await h.close();
  });

  test('typing a model path while the replies and echoes of earlier keystrokes arrive keeps every character', async () => {
    const target = '/home/user/models/ggml-small-q5_1.bin';
    const h = await openTab(browser, 'advanced', { replies: { update_setting: { deferred: true } } });
    const path = h.page.getByLabel('Model Path');
    await path.click();
    // The core answers each keystroke one keystroke late, after broadcasting the record it saved for it.
    const answerOldest = async (index) => {
      const value = (await h.callsOf('update_setting'))[index].args.value;
      await h.emit('settings-changed', { ...SETTINGS, model_path: value });
      await h.release('update_setting', null);
      await h.settle();
    };
    for (const [index, char] of [...target].entries()) {
      await h.page.keyboard.type(char);
      await h.waitForCalls('update_setting', index + 1);
      if (index > 0) await answerOldest(index - 1);
    }
    await answerOldest(target.length - 1);
    assert.equal(await path.inputValue(), target);
    const sent = (await h.callsOf('update_setting')).map((c) => c.args.value);
    assert.deepEqual(sent, [...target].map((_, i) => target.slice(0, i + 1)));
    // A value from elsewhere still reaches the field once the user has stopped typing.
    await h.emit('settings-changed', { ...SETTINGS, model_path: '/opt/models/other.bin' });
    await h.settle();
    assert.equal(await path.inputValue(), '/opt/models/other.bin');
    await h.close();
  });

  test('the model path field leaves its label and description their width', async () => {
    const h = await openTab(browser, 'advanced');
    // Measured in the window's final size, not part way through its opening scale.
    await h.finishAnimations();
    const tile = h.page.locator('.resin-tile', { has: h.page.getByLabel('Model Path') });
    const input = await h.page.getByLabel('Model Path').boundingBox();
    const label = await tile.locator('.content').boundingBox();
    assert.equal(Math.round(input.width), 224, 'w-56');
    assert.ok(label.x + label.width <= input.x, 'the label column sits left of the field');
    assert.equal(Math.round((await tile.locator('.name').boundingBox()).height) < 24, true, 'the name keeps one line');
    await h.close();
  });

  test('diagnostics: export, a second export, folder, mail and failures', async () => {
    const h = await openTab(browser, 'diagnostics', { replies: {
      export_diagnostics_bundle: { sequence: ['/d/report-1.zip', '/d/report-2.zip'] }, open_log_directory: { reject: 'no file manager' },
      open_exported_diagnostics_folder: null, prepare_diagnostics_email: { deferred: true } } });
    assert.equal(await h.page.getByRole('button', { name: 'Open Folder' }).count(), 0);
    await h.page.getByRole('button', { name: 'Open Logs' }).click();
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Failed to open logs: no file manager');
    await h.page.getByRole('button', { name: 'Export ZIP' }).click();
    await h.page.locator('[data-archive-path]').waitFor();
    assert.equal(await h.page.locator('[role="alert"]').count(), 0);
    await h.page.getByRole('button', { name: 'Export ZIP' }).click();
    await h.page.getByText('Archive saved to: /d/report-2.zip').waitFor();
    await h.page.getByRole('button', { name: 'Open Folder' }).click();
    await h.page.getByRole('button', { name: 'Prepare Email' }).click();
    await h.page.getByRole('button', { name: 'Preparing...' }).waitFor();
    await h.release('prepare_diagnostics_email', { reject: 'no mail handler' });
    await h.page.locator('[role="alert"]').waitFor();
    assert.equal(await h.text('[role="alert"]'), 'Failed to prepare email: no mail handler');
    assert.deepEqual((await h.callsOf('open_exported_diagnostics_folder'))[0].args, { path: '/d/report-2.zip' });
    assert.deepEqual((await h.callsOf('prepare_diagnostics_email'))[0].args, { path: '/d/report-2.zip' });
    await h.close();
  });
});
