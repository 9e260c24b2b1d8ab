/*
 * Reads the process's live environment through one shared, stateless object.
 */
#include "core/environment.hpp"

#include <cstdlib>

namespace corva::core {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // A string_view may lack the terminator getenv needs, so the name is copied.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment instance;
  return instance;
}

}  // namespace corva::core
