/*
 * Holds JavaScript that calls host commands from within a page and gathers the results in one
 * report object. The command checks pass through a helper that turns a resolved or rejected
 * promise into data, so a refusal is recorded and the run goes on. Events are tried next, then a
 * popup and a navigation, and a single call at the end sends the report.
 */
#pragma once
// Runs inside the real settings page once it has begun to call commands: drives the bridge and
// reports every outcome through the host's "e2e_report" command.

#include <string_view>

namespace corva::e2e {

inline constexpr std::string_view kCheckScript = R"JS((async () => {
const ipc = window.__CORVA_IPC__;
const report = { href: location.href, title: document.title };
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
try { eval("1"); report.eval_blocked = false; } catch (e) { report.eval_blocked = true; }
report.get_settings = await outcome(ipc.invoke("get_settings"));
report.unknown = await outcome(ipc.invoke("get_settings_x"));
report.bad_args = await outcome(ipc.invoke("get_history", { limit: -1 }));
// One command of each family of page commands, through the real dispatcher.
report.history = await outcome(ipc.invoke("get_history", {}));
report.custom_words = await outcome(ipc.invoke("get_custom_words"));
report.models = await outcome(ipc.invoke("get_available_models"));
report.available_update = await outcome(ipc.invoke("get_available_update"));
report.portable = await outcome(ipc.invoke("get_portable_mode"));
report.refused = await outcome(ipc.invoke("plugin:window|set_size", { value: { width: 1, height: 1 } }));
// Granted by the window's permissions, used by no page of this application.
report.unsupported = await outcome(ipc.invoke("plugin:window|is_maximized"));
// Half a surrogate pair, as a page's string can hold one.
report.lone_surrogate = await outcome(ipc.invoke("get_model_path", { modelId: "\ud83d" }));
let deep = [];
for (let i = 0; i < 200; ++i) deep = [deep];
report.too_deep = await outcome(ipc.invoke("update_setting", { key: "hotkey", value: deep }));
const events = [];
await ipc.listen("e2e-page-event", (e) => events.push(e.payload));
await ipc.listen("e2e-native-event", (e) => events.push(e.payload));
await ipc.invoke("plugin:event|emit", { event: "e2e-page-event", payload: { from: "page" } });
await ipc.invoke("e2e_emit_from_worker");
for (let i = 0; i < 500 && events.length < 2; ++i) await new Promise((r) => setTimeout(r, 20));
report.events = events;
report.popup_opened = window.open("http://127.0.0.1:9/popup") !== null;
location.href = "http://127.0.0.1:9/outside";
await new Promise((r) => setTimeout(r, 500));
// Still this page, still answered through the bridge.
report.after_navigation = await outcome(ipc.invoke("get_platform"));
report.href_after_navigation = location.href;
report.root_children = document.getElementById("root")?.childElementCount ?? 0;
await ipc.invoke("e2e_report", { report });
})();)JS";

}  // namespace corva::e2e
