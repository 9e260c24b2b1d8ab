#pragma once
// One settings key changed from a page's JSON value, with the key's own decoding and checks.

#include <expected>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "platform/webview_shell.hpp"

namespace corva::commands {

// Decodes `value` for `key` into `settings`. Fails with "Unknown setting key: KEY" for a key
// that cannot be changed this way, or with the key's type, range or spelling text; `settings`
// is then unchanged.
[[nodiscard]] std::expected<void, std::string> apply_setting_value(core::AppSettings& settings, std::string_view key,
                                                                   const platform::PageJson& value);

}  // namespace corva::commands
