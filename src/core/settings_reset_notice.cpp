/*
 * Holds one process-wide callback and hands it the path of the kept settings file. Announcements
 * made before a callback is set are dropped, not queued.
 */
#include "core/settings_reset_notice.hpp"

#include "core/hook_slot.hpp"
#include "util/utf8.hpp"

namespace corva::core::settings_reset_notice {
namespace {

hook_detail::HookSlot<Notice>& slot() {
  // Never deleted, so it stays usable while other statics are being destroyed.
  static auto* instance = new hook_detail::HookSlot<Notice>();  // lives for the process
  return *instance;
}

}  // namespace

void set_notice(Notice notice) { slot().set(std::move(notice)); }

void announce(const std::filesystem::path& kept_copy) {
  // The second test skips an empty std::function, which would throw when called.
  if (const auto* notice = slot().get(); notice && *notice) (*notice)(kept_copy);
}

std::string message(const std::filesystem::path& kept_copy) {
  return "The settings file could not be read, so every setting, the hotkey and the vocabulary included, is back "
         "at its default. The unreadable file was kept as " +
         util::utf8_lossy(kept_copy.string()) + ".";
}

void reset_for_tests() { slot().reset(); }

}  // namespace corva::core::settings_reset_notice
