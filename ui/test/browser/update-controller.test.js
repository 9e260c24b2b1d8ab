// The settings page's update controller: check now, retries, install with progress, restart.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { skipWithoutServer, useBrowser } from '../harness/pageHarness.js';
import { UPDATE_OFFER, openSettings, settingsReplies } from '../harness/settingsReplies.js';

const activeTab = (h) => h.page.locator('.nav-item.active').getAttribute('data-tab');
const status = (h) => h.page.locator('[data-update-status]').innerText();

describe('update controller', { skip: skipWithoutServer }, () => {
  const browser = useBrowser();
  const checkNow = (h) => h.page.getByRole('button', { name: 'Check now' }).click();

  test('transient failures are retried after 300 and 900 ms; the third answer counts', async () => {
    const h = await openSettings(browser, { replies: { check_for_updates_now: { sequence: [
      { reject: 'network unreachable' }, { reject: 'Network down' }, null] } }, allowConsoleErrors: [] });
    await checkNow(h);
    await h.settle();
    assert.equal(await status(h), 'Checking for updates...');
    assert.equal(await h.text('.general-tab .resin-btn.secondary'), 'Checking...');
    assert.equal((await h.callsOf('check_for_updates_now')).length, 1);
    await h.advance(299);
    assert.equal((await h.callsOf('check_for_updates_now')).length, 1);
    await h.advance(1);
    assert.equal((await h.callsOf('check_for_updates_now')).length, 2);
    await h.advance(900);
    assert.equal((await h.callsOf('check_for_updates_now')).length, 3);
    assert.equal(await status(h), 'You are on the latest version (1.0.15).');
    await h.close();
  });

  test('failure texts: other errors once, three timeouts, an empty text', async () => {
    const cases = [
      [{ reject: 'signature mismatch' }, 'Update failed: signature mismatch.', 1],
      // One sentence: no doubled prefix, no raw client text with the address.
      [{ reject: 'Update check failed: error sending request for url (https://updates.invalid/api): Could not resolve host' },
        'Update failed: the update service could not be reached.', 1],
      [{ reject: 'request timed out' }, 'Cannot reach update service right now. Please retry in a moment.', 3],
      [{ reject: '   ' }, 'Update failed. Please retry.', 1],
    ];
    for (const [reply, text, attempts] of cases) {
      const h = await openSettings(browser, { replies: { check_for_updates_now: reply },
        allowConsoleErrors: ['Failed to check for updates:'] });
      await checkNow(h);
      await h.advance(1200);
      assert.equal(await status(h), text);
      assert.equal((await h.callsOf('check_for_updates_now')).length, attempts);
      await h.close();
    }
  });

  test('an offer from the check or the event shows "Install now"; "update-cleared" removes it', async () => {
    const h = await openSettings(browser, { replies: { check_for_updates_now: UPDATE_OFFER, get_app_version: { reject: 'x' } } });
    await checkNow(h);
    await h.settle();
    assert.equal(await status(h), 'Update available: 1.0.15 -> 1.0.16. Click "Install now".');
    assert.ok(await h.page.getByText('Available version: 1.0.16').isVisible());
    await h.emit('update-cleared');
    await h.settle();
    assert.equal(await h.page.getByRole('button', { name: 'Install now' }).count(), 0);
    await h.emit('update-available', { current_version: '', version: '2.0.0' });
    await h.settle();
    assert.equal(await status(h), 'Update available: unknown -> 2.0.0. Click "Install now".');
    await h.setReply('check_for_updates_now', null);
    await checkNow(h);
    await h.settle();
    assert.equal(await status(h), 'You are on the latest version (unknown).');
    await h.close();
  });

  test('install: progress 0, 40, 80, 100 (capped), then the offer is cleared and the app restarts', async () => {
    const h = await openSettings(browser, { replies: {
      get_available_update: UPDATE_OFFER,
      'plugin:updater|check': { currentVersion: '1.0.15', version: '1.0.16', date: '2026-02-20', body: 'Fixes' },
      'plugin:updater|download_and_install': { deferred: true },
      clear_available_update: null,
    } });
    await h.page.getByRole('button', { name: 'Install now' }).click();
    await h.waitForCalls('plugin:updater|download_and_install');
    assert.equal(await h.text('.general-tab .resin-btn.secondary'), 'Checking...');
    const progressId = (await h.callsOf('plugin:updater|download_and_install'))[0].args.progressId;
    const seen = [];
    const send = async (event, data) => {
      await h.emit('corva://updater-progress', { id: progressId, event, data });
      await h.settle();
      seen.push(await h.text('[data-update-progress]'));
    };
    await send('Started', { contentLength: 1000 });
    assert.equal(await status(h), 'Downloading update 1.0.16...');
    await send('Progress', { chunkLength: 400 });
    await send('Progress', { chunkLength: 400 });
    await send('Progress', { chunkLength: 400 });
    await send('Finished', {});
    assert.deepEqual(seen, ['0%', '40%', '80%', '100%', '100%']);
    await h.release('plugin:updater|download_and_install', null);
    await h.waitForCalls('plugin:process|restart');
    await h.settle();
    assert.equal(await status(h), 'Update installed. Restarting Corvane...');
    assert.equal(await h.page.locator('[data-update-progress]').count(), 0);
    const order = (await h.commands()).filter((c) => c.startsWith('plugin:updater') || c === 'clear_available_update'
      || c === 'plugin:process|restart');
    assert.deepEqual(order, ['plugin:updater|check', 'plugin:updater|download_and_install', 'clear_available_update',
      'plugin:process|restart']);
    await h.close();
  });

  test('install without a length shows 0 % until Finished; a failed restart says so', async () => {
    const h = await openSettings(browser, { replies: {
      get_available_update: UPDATE_OFFER,
      'plugin:updater|check': { currentVersion: '1.0.15', version: '1.0.16' },
      'plugin:updater|download_and_install': { progress: [
        { event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 500 } }], then: { deferred: true } },
      clear_available_update: null,
      'plugin:process|restart': { reject: 'restart refused' },
    }, allowConsoleErrors: ['Failed to relaunch after update installation:'] });
    await h.page.getByRole('button', { name: 'Install now' }).click();
    await h.waitForCalls('plugin:updater|download_and_install');
    await h.settle();
    assert.equal(await h.text('[data-update-progress]'), '0%');
    await h.release('plugin:updater|download_and_install', null);
    await h.waitForCalls('plugin:process|restart');
    await h.settle();
    assert.equal(await status(h), 'Update installed. Please restart Corvane manually.');
    await h.close();
  });

  test('install when the shell finds nothing clears the offer and says the version is current', async () => {
    const h = await openSettings(browser, { replies: {
      get_available_update: UPDATE_OFFER, 'plugin:updater|check': null, clear_available_update: null } });
    await h.page.getByRole('button', { name: 'Install now' }).click();
    await h.waitForCalls('clear_available_update');
    await h.settle();
    assert.equal(await status(h), 'You are on the latest version (1.0.15).');
    assert.equal(await h.page.getByRole('button', { name: 'Install now' }).count(), 0);
    await h.close();
  });
});
