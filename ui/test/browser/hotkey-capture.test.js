// Hotkey capture in the General tab: the keys held, the suspend/change/resume order and failures.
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

describe('hotkey capture', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();
  const replies = { change_binding: { success: true, binding: { id: 'primary', current_binding: 'option+space', default_binding: 'option+space' }, error: null } };

  test('holding Option and pressing Space sends option+space after suspending; the display follows', async () => {
    const h = await openGeneral(browser, { replies: {
      ...replies, change_binding: { success: true, binding: { current_binding: 'shift+k' } } } });
    await display(h).click({ force: true });
    await h.settle();
    assert.equal(await display(h).innerText(), 'Press keys...');
    assert.match(await display(h).getAttribute('class'), /recording/);
    assert.equal(await h.page.getByRole('button', { name: 'Reset to default' }).count(), 0);
    await h.page.keyboard.down('Alt');
    await h.page.keyboard.down('Space');
    assert.equal(await display(h).innerText(), 'Option+Space');
    await h.page.keyboard.up('Space');
    await h.page.keyboard.up('Alt');
    await h.waitForCalls('change_binding');
    await h.settle();
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'change:option+space']);
    assert.equal(await display(h).innerText(), 'Shift+K');
    await h.close();
  });

  test('modifiers alone, in pressed order, form the binding (Right Command alone too)', async () => {
    const h = await openGeneral(browser, { replies });
    await display(h).click({ force: true });
    await h.page.keyboard.down('Control');
    await h.page.keyboard.down('Shift');
    await h.page.keyboard.up('Control');
    await h.page.keyboard.up('Shift');
    await h.waitForCalls('change_binding');
    await display(h).click({ force: true });
    await h.page.dispatchEvent('body', 'keydown', { code: 'MetaRight', key: 'Meta' });
    await h.page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { code: 'MetaRight', key: 'Meta' })));
    await h.page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keyup', { code: 'MetaRight', key: 'Meta' })));
    await h.waitForCalls('change_binding', 2);
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'change:ctrl+shift', 'suspend_binding', 'change:rightcommand']);
    await h.close();
  });

  test('Escape cancels and resumes; it never becomes part of a hotkey', async () => {
    const h = await openGeneral(browser, { replies });
    await display(h).click({ force: true });
    await h.page.keyboard.down('Control');
    await h.page.keyboard.press('Escape');
    await h.page.keyboard.up('Control');
    await h.waitForCalls('resume_binding');
    await h.settle();
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'resume_binding']);
    assert.equal(await display(h).innerText(), 'Option+Space');
    await h.close();
  });

  test('a click on the display does nothing during capture; a click elsewhere cancels', async () => {
    const h = await openGeneral(browser, { replies });
    await display(h).click({ force: true });
    await display(h).click({ force: true });
    await h.settle();
    assert.deepEqual(await bindingCalls(h), ['suspend_binding']);
    await h.page.getByText('Recording Mode', { exact: true }).click();
    await h.waitForCalls('resume_binding');
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'resume_binding']);
    await h.close();
  });

  test('a refused change shows its text and resumes; a failed call too; reset restores the default', async () => {
    const h = await openGeneral(browser, { replies: { change_binding: { success: false, error: '' },
      reset_binding: { success: true, binding: { current_binding: 'option+space' } } },
    allowConsoleErrors: ['Failed to change hotkey:'] });
    await display(h).click({ force: true });
    await h.page.keyboard.press('KeyK');
    await h.waitForCalls('resume_binding');
    await h.settle();
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'change:k', 'resume_binding']);
    assert.equal(await h.text('.general-tab [role="alert"]'), 'Failed to change hotkey');

    await h.setReply('change_binding', { reject: 'Failed to register shortcut: taken' });
    await display(h).click({ force: true });
    await h.page.keyboard.press('KeyJ');
    await h.waitForCalls('resume_binding', 2);
    await h.settle();
    assert.equal(await h.text('.general-tab [role="alert"]'), 'Failed to register shortcut: taken');
    assert.equal(await display(h).innerText(), 'Option+Space');

    await h.page.getByRole('button', { name: 'Reset to default' }).click();
    await h.waitForCalls('reset_binding');
    await h.settle();
    assert.equal(await h.page.locator('.general-tab [role="alert"]').count(), 0);
    await h.close();
  });

  test('leaving the tab during capture resumes the hotkey', async () => {
    const h = await openGeneral(browser, { replies });
    await display(h).click({ force: true });
    await h.waitForListener('navigate-to-tab');
    await h.emit('navigate-to-tab', 'audio');
    await h.waitForCalls('resume_binding');
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'resume_binding']);
    await h.close();
  });

  test('on other platforms the same keys send alt+space', async () => {
    const h = await openGeneral(browser, { replies: { ...replies, get_platform: 'windows' } });
    assert.equal(await display(h).innerText(), 'Alt+Space');
    await display(h).click({ force: true });
    await h.page.keyboard.down('Alt');
    await h.page.keyboard.press('Space');
    await h.page.keyboard.up('Alt');
    await h.waitForCalls('change_binding');
    assert.deepEqual(await bindingCalls(h), ['suspend_binding', 'change:alt+space']);
    assert.equal(await h.text('[data-hotkey-tip]'), 'Tip: Press Escape at any time to discard and cancel the current recording.');
    await h.close();
  });
});
