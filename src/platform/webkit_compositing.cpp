/*
 * Interprets the switch's value, testing for null before the text is compared.
 */
#include "platform/webkit_compositing.hpp"

#include <string_view>

namespace corva::platform {

bool webkit_compositing_disabled(const char* value) { return value != nullptr && std::string_view(value) != "0"; }

}  // namespace corva::platform
