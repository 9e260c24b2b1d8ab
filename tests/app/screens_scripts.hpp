#pragma once
// Script bodies (see page_script.hpp) that walk the real pages through their states for
// scripts/screens: each state is held while the host's "e2e_shot" command captures the X display.

#include <string_view>

namespace corva::e2e {

// Shared by both windows: a shot of the display once the page has painted its state.
inline constexpr std::string_view kShotHelpers = R"JS(
const settled = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const shot = async (name, extra = {}) => {
  await settled();
  await ipc.invoke("e2e_shot", { name, delay_ms: 600, ...extra });
};
)JS";

// Onboarding window, first start: every step, the hotkey step recording and verified, then Finish.
inline constexpr std::string_view kOnboardingScreensScript = R"JS(
const step = async (key) => must(await waitFor(() => document.querySelector(`[data-step="${key}"]`)), `no step ${key}`);
let current = await step("welcome");
await pause(900);
await shot("onboarding-1-welcome");
await clickWhenEnabled(current, "Start Setup");
current = await step("permissions");
must(await waitFor(() => buttonNamed(current, "Recheck")), "the permission check did not end");
await shot("onboarding-2-permissions");
await clickWhenEnabled(current, "Continue");
current = await step("model");
must(await waitFor(() => current.querySelector("[data-model].active")), "no model preselected");
await shot("onboarding-3-model");
await clickWhenEnabled(current, "Continue");
current = await step("language");
await shot("onboarding-4-language");
await clickWhenEnabled(current, "Continue");
current = await step("hotkey");
await shot("onboarding-5-hotkey");
current.querySelector("[data-hotkey-display]").click();
must(await waitFor(() => current.querySelector(".resin-hotkey-display.recording")), "the hotkey display did not record");
await shot("onboarding-5-hotkey-recording");
window.dispatchEvent(new KeyboardEvent("keydown", { code: "Escape", key: "Escape", bubbles: true }));
must(await waitFor(() => !current.querySelector(".resin-hotkey-display.recording")), "Escape did not end the recording");
await ipc.invoke("plugin:event|emit", { event: "hotkey-pressed", payload: "start" });
must(await waitFor(() => current.querySelector("[data-hotkey-test]")?.innerText.includes("Works perfectly!")), "no test result");
await shot("onboarding-5-hotkey-verified");
await clickWhenEnabled(current, "Continue");
current = await step("complete");
await shot("onboarding-6-complete");
await observe("onboarding-done", {});
await clickWhenEnabled(current, "Finish & Minimize");
)JS";

// Settings window: every tab, a few of their states, a toast, the error dialog, then each state of
// the overlay and tooltip panels as the core's UI states drive them.
inline constexpr std::string_view kSettingsScreensScript = R"JS(
const open = async (tab) => {
  document.querySelector(`.nav-item[data-tab="${tab}"]`).click();
  return must(await waitFor(() => document.querySelector(`[data-active-tab="${tab}"] [data-tab="${tab}"]`)), `no ${tab} tab`);
};
const scrollTo = (fraction) => {
  const area = document.querySelector(".main-content .scrollbar-viewport");
  area.scrollTop = (area.scrollHeight - area.clientHeight) * fraction;
};
must(await waitFor(() => document.querySelector(".general-tab [data-hotkey-display]")?.textContent.trim()), "no General tab");
await pause(900);
await shot("settings-general");
scrollTo(0.5);
await shot("settings-general-middle");
scrollTo(1);
await shot("settings-general-end");
for (const tab of ["model", "audio", "history", "advanced", "diagnostics"]) {
  await open(tab);
  await pause(300);
  await shot(`settings-${tab}`);
  scrollTo(1);
  await shot(`settings-${tab}-end`);
}
await open("model");
document.querySelector("[data-language-list-switch]")?.click();
await shot("settings-model-all-languages");
await open("vocabulary");
await shot("settings-vocabulary-empty");
for (const word of ["Corvane", "WebKitGTK", "PulseAudio", "XWayland"]) await ipc.invoke("add_custom_word", { word });
must(await waitFor(() => document.querySelectorAll(".resin-word-chip").length === 4), "the words did not show");
await shot("settings-vocabulary-words");
await open("advanced");
const path = document.querySelector('input[aria-label="Model Path"]');
path.focus();
await shot("settings-advanced-focused");
await open("general");
await ipc.invoke("emit_notification", { level: "success", title: "Saved", message: "Settings saved to settings.json" });
await ipc.invoke("emit_notification", { level: "error", title: "Model Missing", message: "Whisper model not found. Please download it in Settings." });
must(await waitFor(() => document.querySelectorAll("[data-toast-type]").length === 2), "no toasts");
await shot("settings-toasts");
await ipc.invoke("emit_critical_error", { title: "Corvane could not start", message: "The speech engine failed to load.", details: "model file: /home/user/models/ggml-small-q5_1.bin\nreason: not a GGML file" });
must(await waitFor(() => document.querySelector("#error-dialog-title")), "no error dialog");
await shot("settings-critical-error");
window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
await pause(300);
for (const state of ["recording", "processing", "transcribing", "copied", "error-microphone", "idle"]) {
  await ipc.invoke("e2e_shot", { name: `panel-${state}`, state, delay_ms: state === "copied" ? 250 : 700 });
}
await observe("settings-done", {});
)JS";

// Onboarding window, first start on a Wayland desktop: each state of the overlay and tooltip
// panels with the window as it stands (whether it kept the focus is observed at each), then the
// hotkey step once the desktop has answered for the hotkey.
inline constexpr std::string_view kPanelsScreensScript = R"JS(
const step = async (key) => must(await waitFor(() => document.querySelector(`[data-step="${key}"]`)), `no step ${key}`);
let current = await step("welcome");
await pause(900);
const focus = [{ state: "before", focused: document.hasFocus() }];
for (const state of ["recording", "processing", "transcribing", "copied", "error-microphone", "idle"]) {
  await ipc.invoke("e2e_shot", { name: `panel-${state}`, state, delay_ms: state === "copied" ? 250 : 700 });
  focus.push({ state, focused: document.hasFocus() });
}
await observe("panels-focus", focus);
await clickWhenEnabled(current, "Start Setup");
current = await step("permissions");
await clickWhenEnabled(current, "Continue");
current = await step("model");
must(await waitFor(() => current.querySelector("[data-model].active")), "no model preselected");
await clickWhenEnabled(current, "Continue");
current = await step("language");
await clickWhenEnabled(current, "Continue");
current = await step("hotkey");
// The desktop's answer comes later than the step where a shortcut service asks the user.
await waitFor(() => current.querySelector("[data-hotkey-desktop]:not([data-hotkey-desktop=pending])"), 10000);
await shot("onboarding-hotkey");
await observe("panels-done", { intro: current.querySelector("[data-hotkey-intro]")?.textContent.trim() });
)JS";

}  // namespace corva::e2e
