#pragma once
// Script bodies (see page_script.hpp) run inside the real pages of the desktop checks.

#include <string_view>

namespace corva::e2e {

// Settings window: reports what the General tab renders once it shows the stored hotkey, then has
// the host start the tooltip's script until the tooltip reports ready.
inline constexpr std::string_view kGeneralTabScript = R"JS(
const tab = must(await waitFor(() => {
  const general = document.querySelector('.general-tab[data-tab="general"]');
  return general?.querySelector("[data-hotkey-display]")?.textContent.trim() ? general : null;
}), "the General tab shows no hotkey");
// Two frames more: every local value follows the record in the same render as the hotkey.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const toggle = (label) => tab.querySelector(`input[aria-label="${label}"]`)?.checked ?? null;
const select = (label) => {
  const element = tab.querySelector(`select[aria-label="${label}"]`);
  return element ? { value: element.value, disabled: element.disabled } : null;
};
await observe("general", {
  title: document.title,
  hotkey: tab.querySelector("[data-hotkey-display]").textContent.trim(),
  start_hidden: toggle("Start hidden"),
  check_updates: toggle("Check for updates"),
  recording_mode: [...tab.querySelectorAll("[data-mode].active")].map((tile) => tile.dataset.mode),
  paste_strategy: select("Paste Strategy"),
  post_paste: select("Post-Paste Action"),
  post_paste_dimmed: tab.querySelector('[data-select-tile="Post-Paste Action"]')?.classList.contains("opacity-40") ?? null,
});

// Saves made by the hotkey commands reach the General tab when it mounts again.
const remount = async () => {
  document.querySelector('.nav-item[data-tab="history"]').click();
  must(await waitFor(() => document.querySelector('[data-tab="history"].history-tab, .history-tab')), "no History tab");
  document.querySelector('.nav-item[data-tab="general"]').click();
  return must(await waitFor(() => document.querySelector('.general-tab[data-tab="general"]')), "no General tab");
};
const shown = async (read, wanted) => (await waitFor(async () => {
  const general = await remount();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const value = read(general);
  return value === wanted ? value : null;
}, 10000)) ?? read(document);
const hotkeyShown = (scope) => scope.querySelector("[data-hotkey-display]")?.textContent.trim();
const modeShown = (scope) => [...scope.querySelectorAll("[data-mode].active")].map((tile) => tile.dataset.mode).join();
await ipc.invoke("change_recording_mode", { mode: "toggle" });
const toggled = await shown(modeShown, "toggle");
await ipc.invoke("change_recording_mode", { mode: "push_to_talk" });
const pushed = await shown(modeShown, "push_to_talk");
await ipc.invoke("change_binding", { newBinding: "ctrl+shift+j" });
const changed = await shown(hotkeyShown, "Ctrl+Shift+J");
await ipc.invoke("change_binding", { newBinding: "ctrl+alt+k" });
const restored = await shown(hotkeyShown, "Ctrl+Alt+K");
await observe("remount", { toggled, pushed, changed, restored });

// After the dictation (a model path pointing nowhere must not be in the way of it), the host types
// a model path into the Advanced tab at 10 ms per key.
let dictationEnded = false;
await ipc.listen("tooltip-state", (event) => {
  if (event.payload === "copied" || String(event.payload).startsWith("error")) dictationEnded = true;
});
let arming = null;
must(await waitFor(async () => {
  arming = await ipc.invoke("e2e_arm_tooltip");
  return arming.ready;
}, 60000), `the tooltip page did not report ready (the host: ${JSON.stringify(arming)})`);
must(await waitFor(() => dictationEnded, 120000), "the dictation did not end");
document.querySelector('.nav-item[data-tab="advanced"]').click();
const path = must(await waitFor(() => document.querySelector('input[aria-label="Model Path"]')), "no Model Path field");
path.focus();
await observe("model-path-ready", { focused: document.activeElement === path });
const typed = "/home/user/models/ggml-small-q5_1.bin";
await waitFor(() => path.value === typed, 60000);
// Echoes of the last keystrokes may still be on their way.
await pause(500);
await observe("model-path", { value: path.value });
)JS";

// Tooltip window: follows the pill through one dictation. The bars are watched with a mutation
// observer, the states with the page's own event.
inline constexpr std::string_view kTooltipScript = R"JS(
// Given to the page again until it reports ready: until the page has loaded, neither the bridge
// nor the pill is there, and the script waits for a later start.
if (window.__corvaTooltipCheck || !ipc || document.readyState === "loading") return;
window.__corvaTooltipCheck = true;
const shape = document.getElementById("shape");
// Before any wait on the host: a start that never reports ready is told apart from none.
await observe("started", { shape: shape.className });
const bars = [...document.querySelectorAll("#recording-bars .bar")];
const heights = new Set();
let levelEvents = 0;
const states = [];
new MutationObserver(() => {
  if (shape.classList.contains("recording")) heights.add(bars.map((bar) => bar.style.transform).join(" "));
}).observe(document.getElementById("recording-bars"), { attributes: true, subtree: true, attributeFilter: ["style"] });
await ipc.listen("mic-level", () => { levelEvents += 1; });
// Registered after the page's own listener, so the pill has taken the state already.
await ipc.listen("tooltip-state", (event) => states.push({ state: event.payload, shape: shape.className }));
await observe("ready", {
  shape: shape.className,
  recording_bars: bars.length,
  processing_bars: document.querySelectorAll("#processing-bars .bar").length,
});
const moving = await waitFor(() => heights.size >= 3, 60000);
await observe("recording", {
  moving: Boolean(moving),
  shape: shape.className,
  bars_shown: getComputedStyle(document.getElementById("recording-bars")).display !== "none",
  distinct_heights: heights.size,
  level_events: levelEvents,
  sample: [...heights].slice(0, 3),
});
await waitFor(() => states.some((s) => s.state === "copied" || String(s.state).startsWith("error")), 60000);
await observe("finished", { states, shape: shape.className });
)JS";

// Onboarding window: walks the steps with the page's own buttons; the host's keyboard presses
// the hotkey while the hotkey step waits for its test.
inline constexpr std::string_view kOnboardingScript = R"JS(
const step = async (key) => must(await waitFor(() => document.querySelector(`[data-step="${key}"]`)), `no step ${key}`);
const report = { title: document.title };

let current = await step("welcome");
report.welcome = current.querySelector("h2")?.textContent;
await clickWhenEnabled(current, "Start Setup");

current = await step("permissions");
must(await waitFor(() => buttonNamed(current, "Recheck")), "the permission check did not end");
report.permissions = [...current.querySelectorAll("[data-permission-tile]")]
  .map((tile) => `${tile.dataset.permissionTile}:${tile.querySelector("[data-status]")?.dataset.status}`);
await observe("permissions", report.permissions);
await clickWhenEnabled(current, "Continue");

current = await step("model");
must(await waitFor(() => current.querySelector("[data-model].active")), "no model preselected");
report.model = {
  selected: current.querySelector("[data-model].active").dataset.model,
  download_buttons: [...current.querySelectorAll("[data-model]")]
    .filter((tile) => buttonNamed(tile, "Download")).map((tile) => tile.dataset.model),
};
await clickWhenEnabled(current, "Continue");

current = await step("language");
const language = current.querySelector('select[aria-label="Recognition Language"]');
language.value = "de";
language.dispatchEvent(new Event("change", { bubbles: true }));
must(await waitFor(() => language.value === "de"), "the language select did not take de");
await clickWhenEnabled(current, "Continue");

current = await step("hotkey");
// The step subscribed to "hotkey-pressed" while the click that opened it was handled; listen
// replies come in order, so once this one is answered the step's listener is in place.
await ipc.listen("hotkey-pressed", () => {});
await observe("hotkey-step", {});
const verified = must(await waitFor(() => {
  const text = current.querySelector("[data-hotkey-test]")?.innerText ?? "";
  return text.includes("Works perfectly!") ? text : null;
}, 60000), "the hotkey test did not succeed");
report.hotkey_test = verified.split("\n").map((line) => line.trim()).filter(Boolean);
// Read after the test: the step shows the platform's key names once "get_platform" has answered.
report.hotkey = current.querySelector("[data-hotkey-display]")?.textContent.trim();
await clickWhenEnabled(current, "Continue");

current = await step("complete");
report.complete = current.querySelector("h2")?.textContent;
await observe("complete", report);
await clickWhenEnabled(current, "Finish & Minimize");
)JS";

// Settings window under the sound session: opens the Audio tab, reports once its meter runs,
// reports the highest level it shows while the session plays noise into the null sink, and once
// the noise has stopped leaves the tab so that the meter lets the microphone go.
inline constexpr std::string_view kAudioMeterScript = R"JS(
const nav = (key) => must(document.querySelector(`.nav-item[data-tab="${key}"]`), `no ${key} tab`);
must(await waitFor(() => document.querySelector('.nav-item[data-tab="audio"]')), "the settings page shows no sidebar");
nav("audio").click();
const meter = must(await waitFor(() => document.querySelector('[role="progressbar"][aria-label="Input Level"]')),
                   "the Audio tab shows no level meter");
const level = () => Number(meter.getAttribute("aria-valuenow") ?? 0);
const error = () => document.querySelector(".mic-meter-error")?.textContent ?? null;
await observe("meter-open", { error: error() });
let highest = 0;
await waitFor(() => { highest = Math.max(highest, level()); return highest >= 5 || error(); }, 60000);
await observe("meter", { highest, error: error() });
// The session checks the capture stream and then stops the noise: the level falls back to 0.
must(await waitFor(() => level() === 0, 60000), "the meter did not fall back when the noise stopped");
nav("general").click();
must(await waitFor(() => !document.querySelector('[role="progressbar"][aria-label="Input Level"]')),
     "the Audio tab did not close");
await observe("meter-closed", {});
)JS";

// Onboarding window on a desktop where another program holds the default hotkey: walks to the
// hotkey step and reports what it says about the hotkey.
inline constexpr std::string_view kOnboardingInUseScript = R"JS(
const step = async (key) => must(await waitFor(() => document.querySelector(`[data-step="${key}"]`)), `no step ${key}`);
await clickWhenEnabled(await step("welcome"), "Start Setup");
await clickWhenEnabled(await step("permissions"), "Continue");
const model = await step("model");
must(await waitFor(() => model.querySelector("[data-model].active")), "no model preselected");
await clickWhenEnabled(model, "Continue");
await clickWhenEnabled(await step("language"), "Continue");
const hotkey = await step("hotkey");
const notice = must(await waitFor(() => hotkey.querySelector("[data-hotkey-in-use]")), "no in-use notice");
await observe("in-use", {
  state: notice.dataset.hotkeyInUse,
  notice: notice.innerText.split("\n").map((line) => line.trim()).filter(Boolean),
  intro: hotkey.querySelector("[data-hotkey-intro]")?.textContent.trim(),
  hotkey: hotkey.querySelector("[data-hotkey-display]")?.textContent.trim(),
  test: hotkey.querySelector("[data-hotkey-test]")?.innerText.split("\n").map((line) => line.trim()).filter(Boolean),
});
)JS";

// Onboarding window, first start with an unfinished Small file in the models folder: the model
// step shows it as incomplete and says where files placed by hand go; a download whose three
// attempts get empty bodies shows its failure, and trying again downloads the model into place.
inline constexpr std::string_view kModelDownloadScript = R"JS(
const step = async (key) => must(await waitFor(() => document.querySelector(`[data-step="${key}"]`)), `no step ${key}`);
let current = await step("welcome");
await clickWhenEnabled(current, "Start Setup");
current = await step("permissions");
must(await waitFor(() => buttonNamed(current, "Recheck")), "the permission check did not end");
await clickWhenEnabled(current, "Continue");

current = await step("model");
const small = must(await waitFor(() => current.querySelector('[data-model="Small"]')), "no Small tile");
const text = (selector) => current.querySelector(selector)?.innerText.trim() ?? null;
await observe("offered", {
  incomplete: text('[data-model="Small"] [data-model-incomplete]'),
  folder: text("[data-models-folder]"),
  small_names: text('[data-model-file-names="Small"]'),
  turbo_names: text('[data-model-file-names="Turbo"]'),
  continue_disabled: buttonNamed(current, "Continue").disabled,
});
must(buttonNamed(small, "Download"), "no Download button for Small").click();
const failure = must(await waitFor(() => text('[role="alert"]'), 60000), "no failure shown");
await observe("download-failed", {
  alert: failure,
  download_again: Boolean(buttonNamed(small, "Download")),
  continue_disabled: buttonNamed(current, "Continue").disabled,
});
must(buttonNamed(small, "Download"), "no Download button after the failure").click();
must(await waitFor(() => current.querySelector('[data-model="Small"].active'), 180000), "the download did not complete");
const next = must(await waitFor(() => { const b = buttonNamed(current, "Continue"); return b && !b.disabled ? b : null; }), "Continue stays disabled");
await observe("downloaded", {
  alert: text('[role="alert"]'),
  incomplete: text('[data-model="Small"] [data-model-incomplete]'),
  continue_enabled: !next.disabled,
});
)JS";

}  // namespace corva::e2e
