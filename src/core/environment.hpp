#pragma once
// Read access to environment variables behind an interface, so that rules reading the
// environment can be tested with a map instead of the process environment.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corva::core {

class Environment {
 public:
  virtual ~Environment() = default;
  // The raw value (any bytes) when the variable exists.
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The environment of this process.
const Environment& process_environment();

// A fixed set of variables (tests).
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const override {
    auto it = vars_.find(std::string(name));
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace corva::core
