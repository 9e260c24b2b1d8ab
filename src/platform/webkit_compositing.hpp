#pragma once
// WebKit's own switch for composited (OpenGL) page rendering, as the web engine reads it.

namespace corva::platform {

inline constexpr const char* WEBKIT_COMPOSITING_SWITCH = "WEBKIT_DISABLE_COMPOSITING_MODE";

// True when the switch's value (null: not set) turns compositing off: any value but "0", the
// empty one too. Every page then reaches the UI process as a bitmap.
[[nodiscard]] bool webkit_compositing_disabled(const char* value);

}  // namespace corva::platform
