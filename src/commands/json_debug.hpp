#pragma once
// The debug notation of JSON values in log lines: String("text"), Bool(true), Number(5),
// Number(0.5), Null, Array [..], Object {"key": ..}.

#include <string>

#include "platform/webview_shell.hpp"

namespace corva::commands {

std::string json_debug(const platform::PageJson& value);

}  // namespace corva::commands
