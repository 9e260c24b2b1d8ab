// The General tab: its controls and their commands, autostart and the permission tile.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { SETTINGS, openSettings } from '../harness/settingsReplies.js';

async function openGeneral(browser, options = {}) {
  const h = await openSettings(browser, options);
  await h.page.locator('.general-tab').waitFor();
  return h;
}

const toggle = (h, name) => h.page.getByRole('switch', { name });
// The switch's checkbox is hidden under its drawn track, which takes the click.
const flip = (h, name) => h.page.locator('.toggle-switch', { has: toggle(h, name) }).click();
const display = (h) => h.page.locator('[data-hotkey-display]');
const bindingCalls = async (h) => (await h.calls())
  .filter((c) => /_binding$/.test(c.cmd)).map((c) => (c.cmd === 'change_binding' ? `change:${c.args.newBinding}` : c.cmd));

describe('General tab', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  test('the settings record sets the controls; a missing check_updates shows the toggle on', async () => {
    const { check_updates: _, ...record } = SETTINGS;
    const h = await openGeneral(browser, { replies: { get_settings: { ...record, recording_mode: 'Toggle', start_hidden: true } } });
    assert.equal(await toggle(h, 'Check for updates').isChecked(), true);
    assert.equal(await toggle(h, 'Start hidden').isChecked(), true);
    assert.equal(await h.page.locator('.resin-tile.active').getAttribute('data-mode'), 'toggle');
    assert.equal(await display(h).innerText(), 'Option+Space');
    assert.equal(await h.text('[data-hotkey-tip]'), 'Tip: Press Ctrl+Escape at any time to discard and cancel the current recording.');
    await h.close();
  });

  test('toggles and selects send their setting; a refused change returns the control', async () => {
    const h = await openGeneral(browser, { allowConsoleErrors: ['Failed to update', 'Failed to change recording mode:'] });
    await flip(h, 'Start hidden');
    await h.settle();
    assert.deepEqual((await h.callsOf('update_setting')).at(-1).args, { key: 'start_hidden', value: true });
    assert.equal(await toggle(h, 'Start hidden').isChecked(), true);

    await h.setReply('update_setting', { reject: 'Failed to save settings: disk full' });
    await flip(h, 'Check for updates');
    await h.settle();
    assert.deepEqual((await h.callsOf('update_setting')).at(-1).args, { key: 'check_updates', value: false });
    assert.equal(await toggle(h, 'Check for updates').isChecked(), true);
    assert.ok(h.consoleTexts('error').includes('Failed to update check updates: Failed to save settings: disk full'));

    await h.page.getByLabel('Paste Strategy').selectOption('none');
    await h.settle();
    assert.equal(await h.page.getByLabel('Paste Strategy').inputValue(), 'smart');

    await h.setReply('update_setting', null);
    await h.page.getByLabel('Paste Strategy').selectOption('none');
    await h.settle();
    assert.equal(await h.page.getByLabel('Post-Paste Action').isDisabled(), true);
    assert.match(await h.page.locator('[data-select-tile="Post-Paste Action"]').getAttribute('class'), /opacity-40/);
    assert.ok(await h.page.getByText('Safe mode. Transcriptions stay in clipboard; no auto-typing.').isVisible());
    await h.page.getByLabel('Paste Strategy').selectOption('ctrl_v');
    await h.settle();
    assert.equal(await h.page.getByLabel('Post-Paste Action').isDisabled(), false);

    await h.setReply('change_recording_mode', { reject: 'Failed to register shortcut: busy' });
    await h.page.locator('[data-mode="toggle"]').click();
    await h.settle();
    assert.deepEqual((await h.callsOf('change_recording_mode')).at(-1).args, { mode: 'toggle' });
    assert.equal(await h.page.locator('.resin-tile.active').getAttribute('data-mode'), 'push_to_talk');
    await h.close();
  });

  test('autostart on macOS shows the system state; only the newest query counts', async () => {
    const h = await openGeneral(browser, { replies: { get_autostart_enabled: { deferred: true } } });
    await h.waitForCalls('get_autostart_enabled');
    await flip(h, 'Auto-start on login');
    await h.waitForCalls('get_autostart_enabled', 2);
    // The query from before the change answers late and is ignored.
    await h.release('get_autostart_enabled', false);
    await h.settle();
    assert.equal(await toggle(h, 'Auto-start on login').isChecked(), true);
    await h.release('get_autostart_enabled', true);
    await h.settle();
    assert.equal(await toggle(h, 'Auto-start on login').isChecked(), true);
    assert.deepEqual((await h.callsOf('update_setting')).at(-1).args, { key: 'autostart', value: true });
    await h.close();
  });

  test('portable mode shows only the manual-update note', async () => {
    const h = await openGeneral(browser, { replies: { get_portable_mode: true } });
    assert.equal(await h.page.getByRole('button', { name: 'Check now' }).count(), 0);
    assert.equal(await toggle(h, 'Check for updates').count(), 0);
    assert.ok(await h.page.getByText('Portable builds are updated manually.', { exact: false }).isVisible());
    assert.ok(await h.page.getByText('Current version: 1.0.15').isVisible());
    await h.close();
  });

  test('accessibility tile: a grant within 8 s ends the poll early and the tile goes', async () => {
    const h = await openGeneral(browser, { replies: {
      check_permissions: { sequence: [['Accessibility'], ['Accessibility'], ['Accessibility'], []] },
      request_accessibility_permission: null, open_accessibility_preferences: null } });
    assert.equal(await h.page.locator('.permission-warning-tile').count(), 1);
    await h.page.getByRole('button', { name: 'Open Accessibility Settings' }).click();
    await h.settle();
    assert.equal(await h.page.getByRole('button', { name: 'Opening...' }).isDisabled(), true);
    for (let i = 0; i < 4; i += 1) await h.advance(250);
    await h.settle();
    assert.equal(await h.page.locator('.permission-warning-tile').count(), 0);
    assert.equal((await h.callsOf('open_accessibility_preferences')).length, 0);
    await h.close();
  });

  test('accessibility tile: still missing after 8 s opens the pane and re-reads 1.5 s later', async () => {
    const h = await openGeneral(browser, { replies: {
      check_permissions: ['Accessibility'], request_accessibility_permission: { reject: 'no prompt' },
      open_accessibility_preferences: null }, allowConsoleErrors: ['Failed to open accessibility settings:'] });
    await h.page.getByRole('button', { name: 'Open Accessibility Settings' }).click();
    for (let t = 0; t < 8000; t += 250) await h.advance(250);
    await h.waitForCalls('open_accessibility_preferences');
    const reads = (await h.callsOf('check_permissions')).length;
    await h.advance(1499);
    assert.equal((await h.callsOf('check_permissions')).length, reads);
    await h.advance(1);
    assert.equal((await h.callsOf('check_permissions')).length, reads + 1);
    assert.ok(h.consoleTexts('warning').some((t) => t.startsWith('Failed to trigger accessibility permission prompt:')));
    await h.setReply('open_accessibility_preferences', { reject: 'no pane' });
    await h.page.getByRole('button', { name: 'Open Accessibility Settings' }).click();
    for (let t = 0; t <= 8000; t += 250) await h.advance(250);
    await h.page.locator('.permission-warning-error').waitFor();
    assert.equal(await h.text('.permission-warning-error'), 'Failed to open accessibility settings');
    await h.page.getByRole('button', { name: 'Recheck' }).click();
    assert.equal(await h.page.locator('.permission-warning-error').count(), 0);
    await h.close();
  });
  test('a hotkey another program holds shows "in use" with the reason until a reset registers one', async () => {
    const reason = 'Failed to register shortcut: the key combination alt+space is taken by another program';
    const h = await openGeneral(browser, { replies: { get_platform: 'linux',
      get_binding_status: { success: false, binding: null, error: reason, state: 'in_use' },
      reset_binding: { success: true, binding: { id: 'main', current_binding: 'option+space', default_binding: 'option+space' }, error: null } } });
    const notice = h.page.locator('[data-hotkey-in-use="in_use"]');
    await notice.waitFor();
    assert.equal(await notice.locator('.font-semibold').innerText(), 'Alt+Space is already in use by another program.');
    assert.equal(await h.text('[data-hotkey-in-use-reason]'), reason);
    assert.match(await notice.innerText(), /Click the hotkey to choose another key\./);
    await h.setReply('get_binding_status', { success: true, binding: { id: 'main', current_binding: 'option+space', default_binding: 'option+space' }, error: null, state: 'registered' });
    await h.page.getByRole('button', { name: 'Reset to default' }).click();
    await notice.waitFor({ state: 'detached' });
    assert.ok((await h.callsOf('get_binding_status')).length >= 2, 'read again after the reset');
    await h.close();
  });

  test('a reset or change refused because another program holds the keys shows the in-use notice at the hotkey', async () => {
    const taken = (keys) => `Failed to update macOS global shortcut: Failed to register shortcut: the key combination ${keys} is taken by another program`;
    const h = await openGeneral(browser, { replies: { get_platform: 'linux',
      get_settings: { ...SETTINGS, hotkey: 'ctrl+shift+d' },
      reset_binding: { success: false, binding: null, error: taken('alt+space') },
      change_binding: { success: false, binding: null, error: taken('ctrl+k') } } });
    await h.page.waitForFunction(() => document.querySelector('[data-hotkey-display]')?.textContent === 'Ctrl+Shift+D');
    const notice = h.page.locator('[data-hotkey-in-use="in_use"]');
    await h.page.getByRole('button', { name: 'Reset to default' }).click();
    await notice.waitFor();
    assert.equal(await notice.locator('.font-semibold').innerText(), 'Alt+Space is already in use by another program.');
    assert.equal(await h.text('[data-hotkey-in-use-reason]'), taken('alt+space'));
    assert.equal(await display(h).innerText(), 'Ctrl+Shift+D', 'the hotkey in use stays');
    assert.equal(await h.page.locator('.general-tab .text-red-300[role="alert"]').count(), 0);

    await display(h).click({ force: true });
    await notice.waitFor({ state: 'detached' });
    await h.page.keyboard.down('Control');
    await h.page.keyboard.press('KeyK');
    await h.page.keyboard.up('Control');
    await notice.waitFor();
    assert.equal(await notice.locator('.font-semibold').innerText(), 'Ctrl+K is already in use by another program.');
    await h.close();
  });

  test('a desktop without a shortcut service shows the lines to bind in its keyboard settings', async () => {
    const lines = ['bindsym Mod1+space exec corvane-hotkey --hotkey-press', 'bindsym --release Mod1+space exec corvane-hotkey --hotkey-release'];
    const h = await openGeneral(browser, { replies: { get_platform: 'linux',
      get_binding_status: { success: true, binding: { id: 'main', current_binding: 'option+space', default_binding: 'option+space' },
        error: null, state: 'commands', trigger: null, commands: lines } } });
    const notice = h.page.locator('[data-hotkey-desktop="commands"]');
    await notice.waitFor();
    assert.equal(await notice.locator('[data-hotkey-commands]').innerText(), lines.join('\n'));
    assert.equal(await h.page.locator('[data-hotkey-in-use]').count(), 0);
    await h.close();
  });

  test('on Wayland: the keyboard\'s state in Linux words; a refusal is asked again, once, without a settings pane', async () => {
    const refused = ['Accessibility', 'KeyAccess:refused'];
    const h = await openGeneral(browser, { replies: {
      get_platform: 'linux', get_window_button_layout: 'menu:close', check_permissions: refused,
      request_accessibility_permission: { reject: 'Platform error: The desktop refused to let Corvane send keys' } } });
    const tile = h.page.locator('.permission-warning-tile');
    await tile.waitFor();
    assert.equal(await tile.locator('.name').innerText(), 'Sending keys was refused');
    assert.match(await tile.innerText(), /clipboard: paste it with Ctrl\+V/);
    assert.doesNotMatch(await tile.innerText(), /macOS|X server/);
    await h.page.getByRole('button', { name: 'Ask Again' }).click();
    await h.page.locator('.permission-warning-error').waitFor();
    assert.equal(await h.text('.permission-warning-error'), 'Platform error: The desktop refused to let Corvane send keys');
    assert.equal((await h.callsOf('request_accessibility_permission')).length, 1);
    assert.equal((await h.callsOf('open_accessibility_preferences')).length, 0);

    // Allowed this time: the tile goes.
    await h.setReply('request_accessibility_permission', null);
    await h.setReply('check_permissions', ['KeyAccess:granted']);
    await h.page.getByRole('button', { name: 'Ask Again' }).click();
    await tile.waitFor({ state: 'detached' });
    assert.equal((await h.callsOf('open_accessibility_preferences')).length, 0);

    // A desktop with no way to send keys: only Recheck.
    await h.setReply('check_permissions', ['Accessibility', 'KeyAccess:not_offered']);
    await h.emit('permissions-changed', ['Accessibility', 'KeyAccess:not_offered']);
    await tile.waitFor();
    assert.equal(await tile.locator('.name').innerText(), 'This desktop offers no way to send keys');
    assert.deepEqual(await tile.getByRole('button').allInnerTexts(), ['Recheck']);
    await h.close();
  });

  test('on Linux: Linux key names, Super recorded, the key-access tile in Linux words, autostart first from the record', async () => {
    const h = await openGeneral(browser, { replies: {
      get_platform: 'linux', get_window_button_layout: 'menu:close', check_permissions: ['Accessibility'],
      get_settings: { ...SETTINGS, hotkey: 'ctrl+option+d', autostart: true }, get_autostart_enabled: { deferred: true },
      change_binding: { success: true, binding: { current_binding: 'super+k' } } } });
    await h.page.waitForFunction(() => document.querySelector('[data-hotkey-display]')?.textContent === 'Ctrl+Alt+D');
    assert.equal(await h.text('[data-hotkey-tip]'), 'Tip: Press Ctrl+Escape at any time to discard and cancel the current recording.');
    // The stored setting shows until the system answers: no flash from off to on.
    await h.waitForCalls('get_autostart_enabled');
    assert.equal(await toggle(h, 'Auto-start on login').isChecked(), true);
    await h.release('get_autostart_enabled', true);

    const tile = h.page.locator('.permission-warning-tile');
    assert.equal(await tile.locator('.name').innerText(), 'Key and paste access is missing');
    assert.match(await tile.innerText(), /X server/);
    assert.doesNotMatch(await h.page.locator('.general-tab').innerText(), /macOS|Option|Command/);
    assert.deepEqual(await tile.getByRole('button').allInnerTexts(), ['Recheck']);

    await display(h).click({ force: true });
    await h.waitForCalls('suspend_binding');
    await h.page.keyboard.down('Meta');
    await h.page.keyboard.down('KeyK');
    assert.equal(await display(h).innerText(), 'Super+K');
    await h.page.keyboard.up('KeyK');
    await h.page.keyboard.up('Meta');
    await h.waitForCalls('change_binding');
    assert.deepEqual((await h.callsOf('change_binding'))[0].args, { newBinding: 'super+k' });
    await h.page.waitForFunction(() => document.querySelector('[data-hotkey-display]')?.textContent === 'Super+K');
    await h.close();
  });
});
