// What the General tab and onboarding's hotkey step say of the hotkey in each registration state
// the core reports ("get_binding_status", then "hotkey-binding-changed"): the desktop's own
// trigger where its shortcut service bound the keys, and never a hotkey shown as set where
// nothing will deliver it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { openPage, skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { SETTINGS, openSettings } from '../harness/settingsReplies.js';

const binding = (hotkey) => ({ id: 'main', current_binding: hotkey, default_binding: 'option+space' });
// The core's reply for the hotkey `hotkey` in `state`.
const status = (state, { hotkey = 'option+space', trigger = null, commands = [], error = null } = {}) => ({
  success: state === 'registered', binding: state === 'registered' ? binding(hotkey) : null, error, state, trigger, commands,
});

const SWAY_LINES = ['bindsym Mod1+space exec /usr/bin/corvane-hotkey --hotkey-press',
  'bindsym --release Mod1+space exec /usr/bin/corvane-hotkey --hotkey-release',
  'bindsym Ctrl+Escape exec /usr/bin/corvane-hotkey --hotkey-cancel'];
const GNOME_LINES = ['Alt+space: /usr/bin/corvane --hotkey-toggle', 'Ctrl+Escape: /usr/bin/corvane --hotkey-cancel'];
const PORTAL_REFUSED_LINES = ['Alt+space (press): /usr/bin/corvane --hotkey-press',
  'Alt+space (release): /usr/bin/corvane --hotkey-release', 'Ctrl+Escape: /usr/bin/corvane --hotkey-cancel'];
const SET = 'The default hotkey is set. Test it or change it below.';

// display: the hotkey display's text; notice: the desktop notice's kind, title and lines (null: none);
// intro: onboarding's line under its heading; pageTest: whether Alt+Space pressed inside the page
// passes onboarding's test (only where this program registers the keys itself); later: the
// desktop's later answers ("hotkey-binding-changed") with the display, notice title and intro each brings.
const CASES = [
  { name: 'X11 grab', status: status('registered'),
    display: 'Alt+Space', notice: null, intro: SET, pageTest: true },
  { name: 'portal registered, with the trigger the desktop chose', status: status('registered', { trigger: 'Ctrl+Alt+D' }),
    display: 'Ctrl+Alt+D', notice: { kind: 'bound', title: 'The desktop runs the hotkey on Ctrl+Alt+D.', lines: [] },
    intro: SET, pageTest: false,
    // The trigger changed in the desktop's own settings (ShortcutsChanged), then the binding went.
    later: [
      { status: status('registered', { trigger: 'Meta+Shift+D' }), display: 'Meta+Shift+D', title: 'The desktop runs the hotkey on Meta+Shift+D.', intro: SET },
      { status: status('refused', { error: 'the desktop did not bind the shortcut', commands: PORTAL_REFUSED_LINES }),
        display: 'Alt+Space', title: 'The desktop did not bind the hotkey.', intro: 'The desktop did not take the hotkey: see below.' },
    ] },
  { name: 'portal waiting for the answer', status: status('pending'),
    display: 'Alt+Space', notice: { kind: 'pending', title: 'Waiting for the desktop to confirm the hotkey.', lines: [] },
    intro: 'Accept the desktop\'s prompt for the hotkey, then test it below.', pageTest: false,
    later: [{ status: status('registered', { trigger: 'Alt+Space' }), display: 'Alt+Space', title: 'The desktop runs the hotkey on Alt+Space.', intro: SET }] },
  { name: 'portal refused', status: status('refused', { error: 'the desktop did not bind the shortcut', commands: PORTAL_REFUSED_LINES }),
    display: 'Alt+Space', notice: { kind: 'refused', title: 'The desktop did not bind the hotkey.', lines: PORTAL_REFUSED_LINES },
    intro: 'The desktop did not take the hotkey: see below.', pageTest: false },
  { name: 'no shortcut service on sway', status: status('commands', { commands: SWAY_LINES }),
    display: 'Alt+Space', notice: { kind: 'commands', title: 'This desktop has no shortcut service for programs.', lines: SWAY_LINES },
    intro: 'Bind the hotkey in the desktop\'s keyboard settings, then test it below.', pageTest: false },
  { name: 'no shortcut service on GNOME', status: status('commands', { commands: GNOME_LINES }),
    display: 'Alt+Space', notice: { kind: 'commands', title: 'This desktop has no shortcut service for programs.', lines: GNOME_LINES },
    intro: 'Bind the hotkey in the desktop\'s keyboard settings, then test it below.', pageTest: false },
];

const displayText = (h) => h.page.locator('[data-hotkey-display]').innerText();

// The desktop notice as shown: {kind, title, lines}, or null when there is none.
async function shownNotice(h) {
  const notice = h.page.locator('[data-hotkey-desktop]');
  if (await notice.count() === 0) return null;
  const lines = notice.locator('[data-hotkey-commands]');
  return {
    kind: await notice.getAttribute('data-hotkey-desktop'),
    title: await notice.locator('.font-semibold').innerText(),
    lines: await lines.count() ? (await lines.innerText()).split('\n') : [],
  };
}

// Waits until the page shows the notice (or none) and the display text of `expected`.
async function waitForState(h, expected) {
  if (expected.notice) await h.page.locator(`[data-hotkey-desktop="${expected.notice.kind}"]`).waitFor();
  await h.page.waitForFunction((text) => document.querySelector('[data-hotkey-display]')?.innerText === text,
    expected.display, { polling: 20 });
  await h.settle();
}

async function openGeneral(browser, reply) {
  const h = await openSettings(browser, { replies: { get_platform: 'linux', get_binding_status: reply,
    change_binding: { success: true, binding: binding('ctrl+k'), error: null } } });
  await h.page.locator('.general-tab').waitFor();
  await h.waitForListener('hotkey-binding-changed');
  return h;
}

const ONBOARDING = {
  get_settings: { hotkey: 'option+space', selected_language: '', model_path: '/m/ggml-small-q5_1.bin', onboarding_completed: false },
  get_platform: 'linux', check_permissions: [], update_setting: null, get_model_path: '/m/ggml-small-q5_1.bin',
  get_available_models: [{ id: 'Small', name: 'Small', size_mb: 190, filename: 'ggml-small-q5_1.bin', url: 'https://m.example/s', downloaded: true }],
  suspend_binding: null, resume_binding: null, change_binding: { success: true, binding: binding('ctrl+k'), error: null },
};

async function openHotkeyStep(browser, reply) {
  const h = await openPage(browser, 'onboarding', { replies: { ...ONBOARDING, get_binding_status: reply } });
  const next = async (from, name) => {
    await h.page.locator(`[data-step="${from}"]`).waitFor();
    await h.page.getByRole('button', { name, exact: true }).click();
  };
  await next('welcome', 'Start Setup');
  await next('permissions', 'Continue');
  await h.page.locator('[data-model="Small"].active').waitFor();
  await next('model', 'Continue');
  await next('language', 'Continue');
  await h.page.locator('[data-step="hotkey"]').waitFor();
  await h.waitForListener('hotkey-binding-changed');
  return h;
}

// The page follows each of the desktop's later answers.
async function followLater(h, later = []) {
  for (const answer of later) {
    await h.emit('hotkey-binding-changed', answer.status);
    await h.page.waitForFunction((text) => document.querySelector('[data-hotkey-display]')?.innerText === text,
      answer.display, { polling: 20 });
    assert.equal(await h.text('[data-hotkey-desktop] .font-semibold'), answer.title);
    if (await h.page.locator('[data-hotkey-intro]').count()) assert.equal(await h.text('[data-hotkey-intro]'), answer.intro);
  }
}

const passedTest = async (h) => (await h.page.getByText('Works perfectly! You are ready to go.').count()) > 0;

describe('Hotkey state in the pages', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();

  for (const expected of CASES) {
    test(`General tab: ${expected.name}`, async () => {
      const h = await openGeneral(browser, expected.status);
      await waitForState(h, expected);
      assert.deepEqual(await shownNotice(h), expected.notice);
      assert.equal(await h.page.locator('[data-hotkey-in-use]').count(), 0);
      await followLater(h, expected.later);
      await h.close();
    });

    test(`onboarding's hotkey step: ${expected.name}`, async () => {
      const h = await openHotkeyStep(browser, expected.status);
      await waitForState(h, expected);
      assert.deepEqual(await shownNotice(h), expected.notice);
      assert.equal(await h.text('[data-hotkey-intro]'), expected.intro);
      await h.page.keyboard.press('Alt+Space');
      await h.settle();
      assert.equal(await passedTest(h), expected.pageTest, 'the keys pressed inside the page');
      // What the core reports of a press always counts: the desktop delivered it.
      await h.emit('hotkey-pressed', 'start');
      await h.page.getByText('Works perfectly! You are ready to go.').waitFor();
      await followLater(h, expected.later);
      await h.close();
    });
  }

  test('a change made in the pages asks the desktop again: the old trigger goes until the desktop confirms the new one', async () => {
    for (const open of [openGeneral, openHotkeyStep]) {
      const h = await open(browser, status('registered', { trigger: 'Ctrl+Alt+D' }));
      await waitForState(h, { display: 'Ctrl+Alt+D', notice: { kind: 'bound' } });
      // The registration's status after the change is read late.
      await h.setReply('get_binding_status', { deferred: true });
      await h.page.locator('[data-hotkey-display]').click();
      await h.waitForCalls('suspend_binding');
      await h.page.keyboard.down('Control');
      await h.page.keyboard.press('KeyK');
      await h.page.keyboard.up('Control');
      await h.waitForCalls('change_binding');
      assert.deepEqual((await h.callsOf('change_binding')).at(-1).args, { newBinding: 'ctrl+k' });
      await h.page.waitForFunction(() => document.querySelector('[data-hotkey-display]')?.innerText === 'Ctrl+K', null, { polling: 20 });
      assert.equal(await h.page.locator('[data-hotkey-desktop="bound"]').count(), 0, 'the old trigger is not the new hotkey\'s');
      await h.waitForCalls('get_binding_status', 2);
      await h.release('get_binding_status', status('pending', { hotkey: 'ctrl+k' }));
      await h.page.locator('[data-hotkey-desktop="pending"]').waitFor();
      await h.emit('hotkey-binding-changed', status('registered', { hotkey: 'ctrl+k', trigger: 'Ctrl+K' }));
      await h.page.locator('[data-hotkey-desktop="bound"]').waitFor();
      assert.equal(await h.text('[data-hotkey-desktop] .font-semibold'), 'The desktop runs the hotkey on Ctrl+K.');
      await h.close();
    }
  });
});
