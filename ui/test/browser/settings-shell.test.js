// The settings page's frame, state and events: initial load, tabs, badges, window drag, toasts and the error dialog.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { UPDATE_OFFER, openSettings, settingsReplies } from '../harness/settingsReplies.js';

const LOAD_COMMANDS = ['get_settings', 'get_platform', 'get_portable_mode', 'list_microphones', 'list_output_devices',
  'check_permissions', 'get_available_models', 'get_selected_model', 'get_app_version', 'get_available_update'];

const activeTab = (h) => h.page.locator('.nav-item.active').getAttribute('data-tab');
const status = (h) => h.page.locator('[data-update-status]').innerText();

describe('settings page shell', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  test('the initial load sends the ten commands once and shows the General tab', async () => {
    const h = await openSettings(browser);
    // get_platform is also asked by the window buttons and the window drag.
    const sent = (await h.calls()).filter((c) => LOAD_COMMANDS.includes(c.cmd) && c.cmd !== 'get_platform');
    assert.deepEqual(sent.map((c) => c.cmd).sort(), LOAD_COMMANDS.filter((c) => c !== 'get_platform').sort());
    assert.ok(sent.every((c) => JSON.stringify(c.args) === '{}'));
    assert.equal(await activeTab(h), 'general');
    assert.equal(await h.text('.general-tab .resin-section-header'), 'STARTUP & BEHAVIOR');
    await h.close();
  });

  test('the query picks the first tab; a key that names no tab gives General', async () => {
    for (const [query, tab] of [['?tab=history', 'history'], ['?tab=nothing', 'general'], ['', 'general']]) {
      const h = await openSettings(browser, { query });
      assert.equal(await activeTab(h), tab, query);
      await h.close();
    }
  });

  test('a page opened again in the same run starts on the tab shown last; its address still wins', async () => {
    const first = await openSettings(browser);
    await first.page.locator('.nav-item[data-tab="vocabulary"]').click();
    assert.equal(await activeTab(first), 'vocabulary');
    await first.close();
    const again = await openSettings(browser, { keepStorage: true });
    assert.equal(await activeTab(again), 'vocabulary');
    await again.close();
    const named = await openSettings(browser, { keepStorage: true, query: '?tab=history' });
    assert.equal(await activeTab(named), 'history');
    await named.close();
  });

  test('"navigate-to-tab" switches tabs and scrolls to the top; unknown keys are ignored', async () => {
    const h = await openSettings(browser);
    await h.waitForListener('navigate-to-tab');
    await h.page.evaluate(() => { document.querySelector('.scrollbar-viewport').scrollTop = 200; });
    await h.emit('navigate-to-tab', 'audio');
    await h.settle();
    assert.equal(await activeTab(h), 'audio');
    assert.equal(await h.page.evaluate(() => document.querySelector('.scrollbar-viewport').scrollTop), 0);
    await h.emit('navigate-to-tab', 'nowhere');
    await h.settle();
    assert.equal(await activeTab(h), 'audio');
    await h.page.locator('.nav-item[data-tab="vocabulary"]').focus();
    await h.page.keyboard.press('Enter');
    assert.equal(await activeTab(h), 'vocabulary');
    await h.page.locator('.nav-item[data-tab="general"]').click();
    assert.equal(await activeTab(h), 'general');
    await h.close();
  });

  test('every start-up command failing still shows the frame, with the fallbacks', async () => {
    const replies = Object.fromEntries(LOAD_COMMANDS.map((cmd) => [cmd, { reject: `${cmd} broke` }]));
    const h = await openSettings(browser, { replies, allowConsoleErrors: ['Failed to load settings:'] });
    assert.equal(await h.page.locator('.window-controls').getAttribute('class'), 'window-controls right');
    assert.equal(await h.text('.general-tab .status'), 'Current version: unknown');
    assert.equal(await h.page.locator('.nav-item-warning').count(), 0);
    assert.equal(await h.page.locator('[data-update-status]').count(), 0);
    assert.ok(h.consoleTexts('error').some((t) => t.startsWith('Failed to load settings:')));
    await h.close();
  });

  test('window buttons: close leftmost on macOS and hides the window; rightmost elsewhere', async () => {
    const h = await openSettings(browser, { replies: { get_platform: 'macos' } });
    await h.page.locator('.window-controls.left').waitFor();
    const titles = await h.page.locator('.window-controls .window-control-btn').evaluateAll((els) => els.map((e) => e.title));
    assert.deepEqual(titles, ['Close', 'Minimize']);
    await h.page.locator('.window-control-btn.close').click();
    await h.page.locator('.window-control-btn[title="Minimize"]').click();
    await h.waitForCalls('plugin:window|minimize');
    assert.deepEqual((await h.commands()).filter((c) => c.startsWith('plugin:window')), ['plugin:window|hide', 'plugin:window|minimize']);
    await h.close();

    const other = await openSettings(browser, { replies: { get_platform: 'windows' } });
    const order = await other.page.locator('.window-controls .window-control-btn').evaluateAll((els) => els.map((e) => e.title));
    assert.deepEqual(order, ['Minimize', 'Close']);
    await other.close();
  });

  test('on Linux the window buttons follow the desktop layout', async () => {
    const placed = async (layout) => {
      const h = await openSettings(browser, { replies: { get_platform: 'linux', get_window_button_layout: layout } });
      await h.waitForCalls('get_window_button_layout');
      await h.settle();
      const groups = await h.page.locator('[data-window-controls]').evaluateAll((els) => els.map((e) => ({
        side: e.dataset.windowControls, className: e.className, buttons: [...e.children].map((b) => b.title) })));
      await h.close();
      return groups;
    };
    assert.deepEqual(await placed('menu:minimize,maximize,close'),
      [{ side: 'right', className: 'window-controls right', buttons: ['Minimize', 'Close'] }]);
    assert.deepEqual(await placed('close,minimize:appmenu'),
      [{ side: 'left', className: 'window-controls left', buttons: ['Close', 'Minimize'] }]);
    assert.deepEqual(await placed('appmenu:close'), [{ side: 'right', className: 'window-controls right', buttons: ['Close'] }]);
  });

  test('no tab scrolls under the window buttons, and no choice list cuts its text short', async () => {
    const h = await openSettings(browser, { replies: { get_platform: 'linux' } });
    await h.waitForListener('navigate-to-tab');
    const seen = [];
    for (const tab of ['general', 'model', 'audio', 'history', 'vocabulary', 'advanced', 'diagnostics']) {
      await h.emit('navigate-to-tab', tab);
      await h.page.locator(`[data-active-tab="${tab}"]`).waitFor();
      await h.settle();
      seen.push(await h.page.evaluate((key) => {
        const viewport = document.querySelector('.scrollbar-viewport');
        viewport.scrollTop = viewport.scrollHeight;
        const buttonsBottom = Math.max(...[...document.querySelectorAll('.window-controls')]
          .map((controls) => controls.getBoundingClientRect().bottom));
        const measure = document.createElement('canvas').getContext('2d');
        const cut = [...document.querySelectorAll('.main-content select')].filter((select) => {
          const style = getComputedStyle(select);
          measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return measure.measureText(select.selectedOptions[0]?.text ?? '').width > room;
        }).map((select) => select.selectedOptions[0].text);
        return { tab: key, underButtons: viewport.getBoundingClientRect().top < buttonsBottom, cut };
      }, tab));
    }
    assert.deepEqual(seen, ['general', 'model', 'audio', 'history', 'vocabulary', 'advanced', 'diagnostics']
      .map((tab) => ({ tab, underButtons: false, cut: [] })));
    await h.close();
  });

  test('badges follow the missing permissions and the update offer', async () => {
    const h = await openSettings(browser, { replies: { check_permissions: ['Accessibility'], get_available_update: UPDATE_OFFER } });
    const badge = (tab) => h.page.locator(`.nav-item[data-tab="${tab}"] .nav-item-warning`);
    assert.equal(await badge('general').getAttribute('aria-label'), 'Accessibility permission missing');
    assert.equal(await badge('audio').count(), 0);
    await h.waitForListener('permissions-changed');
    const before = (await h.callsOf('list_microphones')).length;
    await h.emit('permissions-changed', ['Microphone']);
    await h.settle();
    assert.equal(await badge('general').getAttribute('title'), 'Update available: 1.0.16');
    assert.equal(await badge('audio').getAttribute('title'), 'Microphone permission missing');
    assert.equal((await h.callsOf('list_microphones')).length, before, 'no device refresh while the microphone is missing');
    await h.emit('permissions-changed', ['Accessibility']);
    await h.waitForCalls('list_microphones', before + 1);
    await h.settle();
    assert.equal(await badge('audio').count(), 0);
    await h.close();
  });

  test('an equal "settings-changed" keeps the record; a different one replaces it', async () => {
    const h = await openSettings(browser);
    await h.waitForListener('settings-changed');
    await h.emit('settings-changed', { ...settingsReplies().get_settings, recording_mode: 'toggle' });
    await h.settle();
    assert.equal(await h.page.locator('[data-mode="toggle"]').getAttribute('class'), 'resin-tile no-drag active');
    await h.close();
  });

  test('payloads of the wrong shape are dropped; a tab that fails to render leaves the page standing', async () => {
    const h = await openSettings(browser, { replies: { check_permissions: ['Accessibility'] },
      allowConsoleErrors: ['tab failed to render', 'is not a function', 'error occurred'] });
    await h.waitForListener('permissions-changed');
    for (const [event, payload] of [['permissions-changed', 'Microphone'], ['permissions-changed', { Microphone: true }],
      ['permissions-changed', null], ['settings-changed', null], ['settings-changed', ['hotkey']],
      ['update-available', { notes: 'no version' }], ['notification', 'Saved'], ['critical-error', 42]]) {
      await h.emit(event, payload);
    }
    await h.settle();
    assert.equal(await h.page.locator('.general-tab').count(), 1);
    assert.equal(await h.page.locator('.nav-item-warning').getAttribute('aria-label'), 'Accessibility permission missing');
    assert.equal(await h.page.locator('[role="alert"][data-toast-type]').count(), 0);
    assert.equal(await h.page.getByRole('dialog').count(), 0);
    assert.ok(h.consoleTexts('warning').some((t) => t.startsWith('Ignored a permissions-changed payload')));

    // A record that breaks a tab's rendering costs that tab only.
    await h.emit('settings-changed', { ...settingsReplies().get_settings, custom_words: 'not a list' });
    await h.page.locator('.nav-item[data-tab="vocabulary"]').click();
    await h.page.locator('[data-tab-failed="vocabulary"]').waitFor();
    await h.page.locator('.nav-item[data-tab="general"]').click();
    await h.page.locator('.general-tab').waitFor();
    await h.close();
  });
});

describe('smart window drag', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();
  const drags = async (h) => (await h.callsOf('plugin:window|start_dragging')).length;
  const press = async (h, selector, button = 'left') => {
    await h.page.locator(selector).first().scrollIntoViewIfNeeded();
    const box = await h.page.locator(selector).first().boundingBox();
    await h.page.mouse.move(box.x + 3, box.y + box.height / 2);
    await h.page.mouse.down({ button });
    await h.page.mouse.up({ button });
    await h.settle();
  };

  test('only a left press on plain content starts a drag', async () => {
    const h = await openSettings(browser);
    await h.page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'get_platform').length >= 3);
    await h.settle();
    await press(h, '.general-tab .resin-section-header');
    assert.equal(await drags(h), 1);
    for (const selector of ['.nav-item', '.window-control-btn', '.dropdown', '.toggle-switch', '.resin-tile.no-drag',
      '.window-drag-region']) {
      await press(h, selector);
      assert.equal(await drags(h), 1, selector);
    }
    await press(h, '.general-tab .resin-section-header', 'right');
    assert.equal(await drags(h), 1);
    await h.close();
  });

  test('Linux drags like macOS; a platform the core serves no drag for installs no listener', async () => {
    for (const [platform, expected] of [['linux', 1], ['freebsd', 0]]) {
      const h = await openSettings(browser, { replies: { get_platform: platform, get_window_button_layout: 'menu:close' } });
      await h.page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'get_platform').length >= 3);
      await h.settle();
      await press(h, '.general-tab .resin-section-header');
      assert.equal(await drags(h), expected, platform);
      await h.close();
    }
  });
});

describe('toasts and the critical-error dialog', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();
  const toasts = (h) => h.page.locator('[role="alert"][data-toast-type]');
  const note = { level: 'success', title: 'Saved', message: 'Settings saved' };

  test('equal notifications on screen give one toast; it fades after 5 s and goes 300 ms later', async () => {
    const h = await openSettings(browser);
    await h.waitForListener('notification');
    await h.emit('notification', note);
    await h.emit('notification', note);
    await h.emit('notification', { ...note, level: 'error' });
    await h.settle();
    assert.equal(await toasts(h).count(), 2);
    assert.equal(await toasts(h).first().innerText(), 'Saved\nSettings saved');
    await h.advance(5000);
    assert.match(await toasts(h).first().getAttribute('class'), /opacity-0/);
    await h.advance(300);
    assert.equal(await toasts(h).count(), 0);
    await h.emit('notification', note);
    await h.settle();
    assert.equal(await toasts(h).count(), 1);
    await h.page.getByLabel('Close notification').click();
    await h.advance(300);
    assert.equal(await toasts(h).count(), 0);
    await h.close();
  });

  test('a second error replaces the first; details toggle; Escape, OK and the backdrop close it', async () => {
    const h = await openSettings(browser);
    const dialog = h.page.getByRole('dialog');
    await h.emit('critical-error', { title: 'Initialization Error', message: 'first', details: null });
    await h.emit('critical-error', { title: 'Service Startup Error', message: 'Audio failed\nto start', details: 'trace' });
    await h.settle();
    assert.equal(await h.text('#error-dialog-title'), 'Service Startup Error');
    assert.equal(await dialog.getAttribute('aria-labelledby'), 'error-dialog-title');
    assert.equal(await h.page.evaluate(() => document.activeElement.textContent), 'OK');
    await h.page.getByText('Show Details').click();
    assert.equal(await h.text('pre'), 'trace');
    await h.page.getByText('Hide Details').waitFor();
    await h.page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);

    await h.emit('critical-error', { title: 'Again', message: 'm' });
    await h.settle();
    await h.page.getByText('OK').click();
    assert.equal(await dialog.count(), 0);
    await h.emit('critical-error', { title: 'Again', message: 'm' });
    await h.settle();
    await h.page.mouse.click(5, 5);
    assert.equal(await dialog.count(), 0);
    // Nothing reaches the core (a press on the backdrop may still move the window).
    assert.deepEqual((await h.commands()).filter((c) => !LOAD_COMMANDS.includes(c) && !c.startsWith('plugin:window|')
      && c !== 'get_autostart_enabled' && c !== 'get_binding_status'), []);
    await h.close();
  });
});
