// Renders each page, and each state of the General tab, to PNG files for visual review:
//   CORVA_ASSET_SERVER=... node test/harness/screens.js OUT_DIR
// Also prints the settings page's first paint and time to interactive in this harness.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { startBrowser } from './browser.js';
import { openPage } from './pageHarness.js';
import { UPDATE_OFFER, openSettings } from './settingsReplies.js';

const out = process.argv[2] ?? 'build/screens';
mkdirSync(out, { recursive: true });
const browser = await startBrowser();

async function shot(h, name, { selector } = {}) {
  await h.page.evaluate(() => document.getAnimations().forEach((a) => { try { a.finish(); } catch { /* endless */ } }));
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
for (const tab of ['audio', 'history']) {
  const h = await openSettings(browser, { clock: false, query: `?tab=${tab}`, replies: { check_permissions: ['Microphone'] } });
  await shot(h, `settings-${tab}-empty`);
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
{
  const h = await openPage(browser, 'onboarding', { clock: false });
  await h.page.locator('[data-page="onboarding"]').waitFor();
  await shot(h, 'onboarding');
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
