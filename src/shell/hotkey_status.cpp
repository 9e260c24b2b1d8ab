/*
 * Keeps the latest binding status behind a mutex and renders it for its readers: JSON for the
 * pages, a problem text for the tray and a full sentence for users without one. The registration
 * code writes whole statuses into the store, and readers work on copies. The sentence builds on
 * the problem text, so a state with a problem is worded in one place.
 */
#include "shell/hotkey_status.hpp"

#include <cctype>

#include "platform/global_shortcut.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_registration.hpp"

namespace corva::shell::hotkey {
namespace {

// "alt+space" as the desktop names the keys: "Alt+Space"; the text itself when it does not parse.
std::string key_labels(std::string_view hotkey) {
  // Normalised first, as for a registration, so that macOS names such as "option" parse as well.
  auto parsed = platform::parse_shortcut(normalize_hotkey_text(hotkey));
  std::string text = parsed ? parsed->text() : std::string(hotkey);
  bool word_start = true;
  // Capitalises the first character and each one after a '+', so "alt+space" becomes "Alt+Space".
  // Text that did not parse passes through here too. The unsigned cast matters because toupper is
  // undefined for negative values.
  for (char& c : text) {
    if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    word_start = c == '+';
  }
  return text;
}

}  // namespace

std::string_view binding_state_name(BindingState state) {
  switch (state) {
    case BindingState::None: return "none";
    case BindingState::Registered: return "registered";
    case BindingState::Suspended: return "suspended";
    case BindingState::InUse: return "in_use";
    case BindingState::Failed: return "failed";
    case BindingState::Pending: return "pending";
    case BindingState::Refused: return "refused";
    case BindingState::Commands: return "commands";
  }
  return "none";
}

BindingStatus BindingStatusStore::get() const {
  // The copy is made under the lock, so a reader gets the fields of one status and never a mix of
  // two.
  std::lock_guard lock(mutex_);
  return status_;
}

void BindingStatusStore::set(BindingStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

platform::PageJson to_json(const BindingStatus& status) {
  platform::PageJson json = platform::PageJson::object();
  // Only Registered counts as success. Pending, Suspended and Commands also give false and a null
  // binding, though they may carry no error, so a reader must use "state" to tell them from a
  // failure.
  const bool registered = status.state == BindingState::Registered;
  json["success"] = registered;
  if (registered) {
    json["binding"] = platform::PageJson{
        {"id", "main"}, {"current_binding", status.hotkey}, {"default_binding", std::string(kDefaultHotkey)}};
  } else {
    json["binding"] = nullptr;
  }
  json["error"] = status.error ? platform::PageJson(*status.error) : platform::PageJson(nullptr);
  json["state"] = std::string(binding_state_name(status.state));
  json["trigger"] = status.trigger ? platform::PageJson(*status.trigger) : platform::PageJson(nullptr);
  json["commands"] = status.command_lines;
  return json;
}

std::expected<BindingStatus, std::string> get_binding_status(platform::WebviewShell& app) {
  auto environment = hotkey_environment(app);
  if (!environment) return std::unexpected(environment.error());
  return (*environment)->status->get();
}

std::optional<std::string> binding_problem_text(const BindingStatus& status) {
  if (status.state == BindingState::InUse)
    return "Hotkey " + key_labels(status.hotkey) + " is in use by another program: choose another in Settings";
  if (status.state == BindingState::Failed)
    return "Hotkey " + key_labels(status.hotkey) + " could not be registered: " + status.error.value_or("");
  if (status.state == BindingState::Refused)
    return "The desktop did not bind the hotkey " + key_labels(status.hotkey) + ": " + status.error.value_or("");
  if (status.state == BindingState::Commands)
    return "This desktop has no shortcut service: bind the hotkey " + key_labels(status.hotkey) +
           " to Corvane's commands in the desktop's keyboard settings (see Settings)";
  return std::nullopt;
}

std::string hotkey_in_force_text(const BindingStatus& status) {
  // The problem texts end without a full stop, which is added here.
  if (auto problem = binding_problem_text(status)) return *problem + ".";
  switch (status.state) {
    case BindingState::Registered:
    case BindingState::Suspended:
      // A trigger reported by the desktop wins over the requested keys; an empty one is treated as
      // missing.
      return "The hotkey is " +
             (status.trigger && !status.trigger->empty() ? *status.trigger : key_labels(status.hotkey)) + ".";
    case BindingState::Pending: return "The hotkey " + key_labels(status.hotkey) + " waits for the desktop's answer.";
    // In practice None: the four problem states have already returned above.
    default: return "No hotkey is set: choose one in Settings.";
  }
}

}  // namespace corva::shell::hotkey
