// Renders each page, each settings tab and onboarding step, and the General tab's states to PNG files for visual review:
//   CORVA_ASSET_SERVER=... node test/harness/screens.js OUT_DIR
// Also prints the settings page's first paint and time to interactive in this harness.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { startBrowser } from './browser.js';
import { openPage } from './pageHarness.js';
import { SETTINGS, UPDATE_OFFER, openSettings } from './settingsReplies.js';

const out = process.argv[2] ?? 'build/screens';
mkdirSync(out, { recursive: true });
const browser = await startBrowser();

async function shot(h, name, { selector } = {}) {
  await h.finishAnimations();
  const target = selector ? h.page.locator(selector) : h.page;
  await target.screenshot({ path: join(out, `${name}.png`), omitBackground: !!selector });
  console.log(`${name}.png`);
}

const generalStates = {
  'general-default': {},
  'general-accessibility-missing': { replies: { check_permissions: ['Accessibility'] } },
  'general-update-available': { replies: { get_available_update: UPDATE_OFFER } },
  'general-portable': { replies: { get_portable_mode: true } },
  'general-other-platform': { replies: { get_platform: 'windows' } },
  'general-linux': { replies: { get_platform: 'linux', get_window_button_layout: 'menu:minimize,maximize,close' } },
  'general-linux-key-access-missing': { replies: { get_platform: 'linux', check_permissions: ['Accessibility'],
    get_window_button_layout: 'close,minimize:' } },
};
for (const [name, options] of Object.entries(generalStates)) {
  const h = await openSettings(browser, { ...options, clock: false });
  await h.settle();
  await shot(h, name);
  await h.page.close();
}

{
  const h = await openSettings(browser, { clock: false });
  await h.page.locator('[data-hotkey-display]').click({ force: true });
  await h.page.keyboard.down('Control');
  await h.page.keyboard.down('Shift');
  await h.settle();
  await h.page.evaluate(() => document.querySelector('[data-hotkey-display]').scrollIntoView({ block: 'center' }));
  await shot(h, 'general-hotkey-capture');
  await h.page.close();
}
{
  const h = await openSettings(browser, { clock: false, replies: { change_binding: { success: false, error: 'Shortcut already in use' } } });
  await h.page.locator('[data-hotkey-display]').click({ force: true });
  await h.page.keyboard.press('KeyK');
  await h.waitForCalls('resume_binding');
  await h.page.evaluate(() => { const v = document.querySelector('.scrollbar-viewport'); v.scrollTop = v.scrollHeight; });
  await h.settle();
  await shot(h, 'general-hotkey-error');
  await h.page.close();
}
{
  const h = await openSettings(browser, { clock: false, replies: { get_available_update: UPDATE_OFFER,
    'plugin:updater|check': { currentVersion: '1.0.15', version: '1.0.16' },
    'plugin:updater|download_and_install': { progress: [{ event: 'Started', data: { contentLength: 100 } },
      { event: 'Progress', data: { chunkLength: 42 } }], then: { deferred: true } } } });
  await h.page.getByRole('button', { name: 'Install now' }).click();
  await h.waitForCalls('plugin:updater|download_and_install');
  await h.settle();
  await shot(h, 'general-installing');
  await h.page.close();
}
{
  const h = await openSettings(browser, { clock: false });
  await h.emit('notification', { level: 'success', title: 'Saved', message: 'Settings saved' });
  await h.emit('notification', { level: 'warning', title: 'Microphone', message: 'No input device found' });
  await h.settle();
  await shot(h, 'settings-toasts');
  await h.emit('critical-error', { title: 'Service Startup Error', message: 'The audio service could not start.', details: 'device busy' });
  await h.settle();
  await h.page.getByText('Show Details').click();
  await shot(h, 'settings-critical-error');
  await h.page.close();
}
const MODELS = [
  { id: 'Small', name: 'Small', size_mb: 190, filename: 'ggml-small-q5_1.bin', url: 'https://m.example/s', downloaded: true },
  { id: 'Turbo', name: 'Turbo', size_mb: 574, filename: 'ggml-turbo.bin', url: 'https://m.example/t', downloaded: false },
];
const HISTORY = Array.from({ length: 6 }, (_, i) => ({ id: 6 - i, text: `Dictated note number ${6 - i}: meet at the station at nine.`,
  timestamp: '2026-02-28T09:30:00Z', duration_ms: 4000 + i * 21000, language: i % 2 ? '' : 'en',
  window_title: i % 3 ? 'Project notes - Editor' : '', process_name: i % 3 ? 'editor' : '' }));
const tabStates = {
  'settings-model': { tab: 'model', replies: { get_available_models: MODELS, get_selected_model: 'Small', download_model: null },
    async act(h) {
      await h.page.locator('[data-model="Turbo"] .download-btn').click();
      await h.emit('model-download-progress', { model_id: 'Turbo', downloaded: 200 * 1048576, total: 574 * 1048576, percentage: 0 });
    } },
  'settings-model-loading': { tab: 'model', replies: { get_available_models: [] } },
  'settings-audio': { tab: 'audio', replies: { 'plugin:window|is_focused': false } },
  'settings-audio-permission-missing': { tab: 'audio', replies: { check_permissions: ['Microphone'] } },
  'settings-history': { tab: 'history', replies: { get_history: HISTORY } },
  'settings-history-empty': { tab: 'history', replies: { get_history: [] } },
  'settings-history-error': { tab: 'history', replies: { get_history: { reject: 'db locked' } } },
  'settings-vocabulary': { tab: 'vocabulary', replies: { get_settings: { ...SETTINGS, custom_words: ['Kubernetes', 'Corvane', 'PostgreSQL', 'Dr. Okafor'] } },
    async act(h) { await h.page.getByRole('button', { name: 'Import List' }).click(); } },
  'settings-advanced': { tab: 'advanced', replies: { get_settings: { ...SETTINGS, model_path: '/opt/models/custom.bin' } } },
  'settings-diagnostics': { tab: 'diagnostics', replies: { export_diagnostics_bundle: '/home/user/.local/share/corvane/diagnostics/report-20260301-100000-123-4242-1.zip' },
    async act(h) { await h.page.getByRole('button', { name: 'Export ZIP' }).click(); } },
};
for (const [name, { tab, replies, act }] of Object.entries(tabStates)) {
  const h = await openSettings(browser, { clock: false, query: `?tab=${tab}`, replies });
  await h.page.waitForTimeout(100);
  if (act) await act(h);
  await h.settle();
  await shot(h, name);
  await h.page.close();
}

const ONBOARDING_REPLIES = { get_settings: { hotkey: 'ctrl+space', selected_language: '' }, get_platform: 'macos',
  check_permissions: ['Accessibility'], get_available_models: MODELS, get_model_path: '/m/ggml-small-q5_1.bin',
  update_setting: null, download_model: null };
{
  const h = await openPage(browser, 'onboarding', { clock: false, replies: ONBOARDING_REPLIES });
  await h.page.locator('[data-step="welcome"]').waitFor();
  await shot(h, 'onboarding-welcome');
  for (const key of ['permissions', 'model', 'language', 'hotkey', 'complete']) {
    await h.page.getByRole('button', { name: key === 'permissions' ? 'Start Setup' : 'Continue', exact: true }).click();
    await h.page.locator(`[data-step="${key}"]`).waitFor();
    if (key === 'permissions') {
      await h.page.getByText('Accessibility', { exact: true }).waitFor();
      await shot(h, 'onboarding-permissions');
      await h.setReply('check_permissions', []);
      await h.page.getByRole('button', { name: 'Recheck' }).click();
      await h.page.waitForFunction(() => !document.querySelector('[data-step="permissions"] button.flex-1').disabled);
      continue;
    }
    if (key === 'model') {
      await h.page.locator('[data-model="Turbo"] .download-btn').click();
      await h.emit('model-download-progress', { model_id: 'Turbo', downloaded: 1, total: 3, percentage: 37 });
      await h.page.locator('[data-model="Small"].active').waitFor();
    }
    if (key === 'hotkey') await h.emit('hotkey-pressed', 'start');
    await h.settle();
    await shot(h, `onboarding-${key}`);
  }
  await h.page.close();
}

{
  const h = await openPage(browser, 'tooltip', { clock: false });
  await h.waitForListener('mic-level');
  for (const [state, levels] of [['recording', [0.4, 0.6, 0.8, 0.6, 0.4]], ['processing'], ['copied'], ['error-microphone']]) {
    await h.emit('tooltip-state', state);
    if (levels) await h.emit('mic-level', levels);
    await h.page.waitForTimeout(300);
    await shot(h, `tooltip-${state}`, { selector: '#root' });
  }
  await h.page.close();
}
{
  const h = await openPage(browser, 'overlay', { clock: false, windowLabel: 'tooltip' });
  await h.waitForListener('mic-level');
  for (const state of ['recording', 'transcribing', 'copied']) {
    await h.emit('show-overlay', state);
    for (let i = 0; i < 4 && state === 'recording'; i += 1) await h.emit('mic-level', [0.2, 0.5, 0.9, 0.5, 0.2]);
    await h.page.waitForTimeout(400);
    await shot(h, `overlay-${state}`, { selector: '.recording-overlay' });
  }
  await h.page.close();
}
// First paint and time to interactive of the settings page (frame shown, events subscribed).
const runs = [];
for (let i = 0; i < 5; i += 1) {
  const started = Date.now();
  const h = await openSettings(browser, { clock: false });
  const interactive = Date.now() - started;
  const paint = await h.page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null);
  const ready = await h.page.evaluate(() => performance.now());
  runs.push({ firstContentfulPaintMs: Math.round(paint), interactiveMs: interactive, pageClockAtReadyMs: Math.round(ready) });
  await h.page.close();
}
console.log('settings page timings', JSON.stringify(runs));
await browser.stop();
