/*
 * Keeps registered shortcuts with their handlers in a list, which presses, releases and toggles
 * search by canonical text. One mutex guards the list, the log, the scripted failures and the
 * delivery settings. Handlers and the binding listener are copied under the lock and called after
 * it is released, because the mutex is not recursive and they may call back into this object.
 */
#include "platform/sim/sim_global_shortcuts.hpp"

#include <algorithm>

namespace corva::platform {

std::expected<void, std::string> SimGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so failed calls count too.
  ++unregister_calls_;
  // An armed failure is used up by this one call and leaves the registered entries in place; the
  // next call clears them.
  if (unregister_failure_) {
    std::string error = std::move(*unregister_failure_);
    unregister_failure_.reset();
    return std::unexpected(std::move(error));
  }
  entries_.clear();
  return {};
}

std::expected<void, std::string> SimGlobalShortcuts::register_shortcut(const Shortcut& shortcut,
                                                                       ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  const std::string text = shortcut.text();
  // Scripted failures are looked up before duplicates, so they win when both apply. Either refusal
  // leaves the entries and the log as they were.
  for (const auto& [failing, error] : register_failures_)
    if (failing == text) return std::unexpected(error);
  if (std::ranges::any_of(entries_, [&](const Entry& e) { return e.shortcut == shortcut; }))
    return std::unexpected("the shortcut " + text + " is registered already");
  entries_.push_back({shortcut, std::move(handler)});
  log_.push_back(text);
  return {};
}

void SimGlobalShortcuts::set_delivery(ShortcutDelivery delivery, std::vector<std::string> command_lines) {
  std::lock_guard lock(mutex_);
  delivery_ = delivery;
  command_lines_ = std::move(command_lines);
}

ShortcutDelivery SimGlobalShortcuts::delivery() const {
  std::lock_guard lock(mutex_);
  return delivery_;
}

void SimGlobalShortcuts::set_binding_listener(ShortcutBindingListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// The argument is ignored: the same scripted lines answer for each shortcut.
std::vector<std::string> SimGlobalShortcuts::command_binding_lines(const Shortcut&) const {
  std::lock_guard lock(mutex_);
  return command_lines_;
}

bool SimGlobalShortcuts::report(const ShortcutBindingReport& report) {
  ShortcutBindingListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (!listener) return false;
  listener(report);
  return true;
}

void SimGlobalShortcuts::fail_next_unregister(std::string error) {
  std::lock_guard lock(mutex_);
  unregister_failure_ = std::move(error);
}

void SimGlobalShortcuts::set_register_failure(const std::string& shortcut, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // Dropping the old failure first keeps at most one per text, so a new error replaces the earlier
  // one and an empty one just ends it.
  std::erase_if(register_failures_, [&](const auto& failure) { return failure.first == shortcut; });
  if (error) register_failures_.emplace_back(shortcut, std::move(*error));
}

std::vector<std::string> SimGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const Entry& entry : entries_) texts.push_back(entry.shortcut.text());
  return texts;
}

std::vector<std::string> SimGlobalShortcuts::registration_log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

int SimGlobalShortcuts::unregister_calls() const {
  std::lock_guard lock(mutex_);
  return unregister_calls_;
}

bool SimGlobalShortcuts::press(const std::string& shortcut) { return deliver(shortcut, ShortcutState::Pressed); }
bool SimGlobalShortcuts::release(const std::string& shortcut) { return deliver(shortcut, ShortcutState::Released); }
bool SimGlobalShortcuts::toggle(const std::string& shortcut) { return deliver(shortcut, ShortcutState::Toggled); }

bool SimGlobalShortcuts::deliver(const std::string& shortcut, ShortcutState state) {
  std::optional<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    // The entry is copied so that its handler stays alive even if it unregisters everything while
    // running. The loop does not stop at a match, so the latest registration with this text would
    // win.
    for (const Entry& e : entries_)
      if (e.shortcut.text() == shortcut) entry = e;
  }
  if (!entry) return false;
  entry->handler(entry->shortcut, state);  // outside the lock: a handler may re-register
  return true;
}

}  // namespace corva::platform
