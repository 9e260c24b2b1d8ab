#pragma once
// Global shortcuts for tests: records what is registered, delivers presses and releases that the
// test sends (on the calling thread, standing for the main thread), and fails on request.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

namespace corva::platform {

class SimGlobalShortcuts final : public GlobalShortcuts {
 public:
  [[nodiscard]] std::expected<void, std::string> unregister_all() override;
  [[nodiscard]] std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                                   ShortcutHandler handler) override;

  // The next unregister_all fails with `error` (once).
  void fail_next_unregister(std::string error);
  // Registering `shortcut` (its canonical text, "alt+space") fails with `error` until ended
  // with std::nullopt.
  void set_register_failure(const std::string& shortcut, std::optional<std::string> error);

  // Canonical texts of the shortcuts registered now, in order of registration.
  std::vector<std::string> registered() const;
  // Every successful registration so far (canonical texts), unregistrations not subtracted.
  std::vector<std::string> registration_log() const;
  int unregister_calls() const;

  // Stands for a form whose shortcuts `delivery` delivers, with these binding lines.
  void set_delivery(ShortcutDelivery delivery, std::vector<std::string> command_lines = {});
  ShortcutDelivery delivery() const override;
  void set_binding_listener(ShortcutBindingListener listener) override;
  std::vector<std::string> command_binding_lines(const Shortcut& primary) const override;
  // Gives the latest listener the desktop's answer; false when none is set.
  bool report(const ShortcutBindingReport& report);

  // Calls the handler of the shortcut with this canonical text; false when none is registered.
  bool press(const std::string& shortcut);
  bool release(const std::string& shortcut);
  bool toggle(const std::string& shortcut);

 private:
  struct Entry {
    Shortcut shortcut;
    ShortcutHandler handler;
  };
  bool deliver(const std::string& shortcut, ShortcutState state);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::string> log_;
  std::optional<std::string> unregister_failure_;
  std::vector<std::pair<std::string, std::string>> register_failures_;
  int unregister_calls_ = 0;
  ShortcutDelivery delivery_ = ShortcutDelivery::Grab;
  std::vector<std::string> command_lines_;
  ShortcutBindingListener listener_;
};

}  // namespace corva::platform
