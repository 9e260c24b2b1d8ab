#pragma once
// Wraps a checking script for a real page: the body runs inside an async function with helpers to
// report observations through the host's "e2e_observe" command and to wait for DOM states by
// polling. A thrown error is reported as the observation "failed".

#include <string>
#include <string_view>

namespace corva::e2e {

inline constexpr std::string_view kPageScriptPrelude = R"JS(
const ipc = window.__CORVA_IPC__;
const observe = (name, observation) => ipc.invoke("e2e_observe", { name, observation });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Polls `probe` (it may be async) every 50 ms until it gives a truthy value, which is returned, or
// until `limit` ms have passed (null).
const waitFor = async (probe, limit = 30000) => {
  const end = Date.now() + limit;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) return null;
    await pause(50);
  }
};
const must = (value, what) => {
  if (!value) throw new Error(`${what} (page text: ${document.body.innerText.slice(0, 400)})`);
  return value;
};
const buttonNamed = (scope, text) => [...scope.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const clickWhenEnabled = async (scope, text) => {
  const button = await waitFor(() => { const b = buttonNamed(scope, text); return b && !b.disabled ? b : null; });
  must(button, `no enabled button "${text}"`).click();
};
)JS";

// The page script: the prelude and `body` inside one async function, run at once.
inline std::string page_script(std::string_view body) {
  std::string script = "(async () => {";
  script += kPageScriptPrelude;
  script += "try {\n";
  script += body;
  script += "\n} catch (error) { await observe(\"failed\", `${error}\\n${error?.stack ?? \"\"}`); }\n})();";
  return script;
}

}  // namespace corva::e2e
