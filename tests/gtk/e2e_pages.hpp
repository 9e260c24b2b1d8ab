/*
 * Holds, as compile-time text, a small page, its content policy and two scripts that try out the
 * bridge between page and host. The init script has to run first, because it defines
 * `__CORVA_IPC__`, which the check script reads at once. Calls leave through the `corvaIpc`
 * message handler, and events come back through `receiveEvent` to the handlers added with
 * `listen`. The check script collects results, refusals and policy violations in one object and
 * sends it as its last step.
 */
#pragma once
// Stand-ins for the embedded pages, their policy and the page interface's init script, in the
// forms the application context provides them: a settings document that loads a checking
// script, which drives the bridge from inside the page and reports through a host command.

#include <string_view>

namespace corva::e2e {

// Scripts may come only from the page's own origin and `eval` is not allowed, so the check script
// expects its `eval` to throw. Inline scripts are barred too, which is why that script has its own
// path.
inline constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'";

// A module script runs after the document is parsed and may use `await` at its top level, as the
// check script does.
inline constexpr std::string_view kSettingsDocument = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Corvane Settings</title>
<script type="module" crossorigin src="/assets/e2e-check.js"></script></head>
<body><div id="root"></div></body></html>)";

// The early return keeps the first bridge and its handlers if the script runs twice in one
// document. `listen` adds a handler only after the host has accepted the call, so a refused one
// leaves nothing behind.
inline constexpr std::string_view kInitScript = R"JS((function () {
  if (window.__CORVA_IPC__) return;
  const handlers = new Map();
  const text = (e) => (e && typeof e === "object" && "message" in e ? e.message : e);
  const ipc = {
    invoke(cmd, args) {
      return window.webkit.messageHandlers.corvaIpc.postMessage({ cmd, args: args ?? {} }).catch((e) => {
        throw text(e);
      });
    },
    receiveEvent(name, payload) {
      for (const handler of handlers.get(name) || []) handler({ event: name, payload });
    },
    async listen(name, handler) {
      await ipc.invoke("plugin:event|listen", { event: name });
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(handler);
      return () => handlers.get(name).delete(handler);
    },
  };
  Object.defineProperty(window, "__CORVA_IPC__", { value: Object.freeze(ipc) });
})();)JS";

// Runs in the settings page once it loads; every outcome goes into the report.
inline constexpr std::string_view kCheckScript = R"JS(
const ipc = window.__CORVA_IPC__;
const report = { href: location.href, title: document.title };
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
try { eval("1"); report.eval_blocked = false; } catch (e) { report.eval_blocked = true; }
report.get_settings = await outcome(ipc.invoke("get_settings"));
report.unknown = await outcome(ipc.invoke("get_settings_x"));
report.bad_args = await outcome(ipc.invoke("get_history", { limit: -1 }));
report.refused = await outcome(ipc.invoke("plugin:window|set_size", { value: { width: 1, height: 1 } }));
report.focused = await outcome(ipc.invoke("plugin:window|is_focused"));
const events = [];
await ipc.listen("e2e-page-event", (e) => events.push(e.payload));
await ipc.listen("e2e-native-event", (e) => events.push(e.payload));
await ipc.invoke("plugin:event|emit", { event: "e2e-page-event", payload: { from: "page" } });
await ipc.invoke("e2e_emit_from_worker");
for (let i = 0; i < 100 && events.length < 2; ++i) await new Promise((r) => setTimeout(r, 20));
report.events = events;
report.popup_opened = window.open("http://127.0.0.1:9/popup") !== null;
location.href = "http://127.0.0.1:9/outside";
await new Promise((r) => setTimeout(r, 500));
// Still this page, still answered through the bridge.
report.after_navigation = await outcome(ipc.invoke("get_platform"));
report.href_after_navigation = location.href;
report.violations = violations;
await ipc.invoke("e2e_report", { report });
)JS";

}  // namespace corva::e2e
