/*
 * Words an IoError as Rust-style debug text, picking the Os or Custom form by whether os_code is
 * set.
 */
#include <fmt/format.h>

#include "util/error_values.hpp"
#include "util/rust_forms.hpp"

namespace corva::util {

std::string IoError::debug() const {
  if (os_code)
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code, io_error_kind_name(kind),
                       debug_str(message));
  return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(kind), debug_str(message));
}

}  // namespace corva::util
