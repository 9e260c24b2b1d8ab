import { openPage } from './pageHarness.js';

// Replies of a settings page that loads without trouble on the shell's own platform.
export const SETTINGS = {
  hotkey: 'option+space',
  recording_mode: 'push_to_talk',
  paste_method: 'smart',
  clipboard_handling: 'dont_modify',
  autostart: false,
  start_hidden: false,
  check_updates: true,
};

export function settingsReplies(overrides = {}) {
  return {
    get_settings: SETTINGS,
    get_platform: 'macos',
    get_portable_mode: false,
    list_microphones: [{ name: 'Built-in Microphone', is_default: true }],
    list_output_devices: [],
    check_permissions: [],
    get_available_models: [],
    get_selected_model: 'Turbo',
    get_app_version: '1.0.15',
    get_available_update: null,
    get_autostart_enabled: false,
    update_setting: null,
    change_recording_mode: null,
    get_history: [],
    suspend_binding: null,
    resume_binding: null,
    ...overrides,
  };
}

export const UPDATE_OFFER = { current_version: '1.0.15', version: '1.0.16', date: '2026-02-20', body: 'Fixes' };

// Opens the settings page on these replies (with the test's own on top) once its frame and events stand.
export async function openSettings(browser, options = {}) {
  const h = await openPage(browser, 'settings', { ...options, replies: settingsReplies(options.replies) });
  await h.page.locator('.resin-sidebar').waitFor();
  await h.waitForListener('critical-error');
  return h;
}
