#pragma once
// The interface of every long-lived service of the core.

#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "core/errors.hpp"

namespace corva::core {
struct AppSettings;
}

namespace corva::core {

using core::AppSettings;

class Service {
 public:
  virtual ~Service() = default;

  // The concrete type's identity.
  std::type_index type_id() const { return typeid(*this); }

  virtual std::string_view name() const = 0;
  [[nodiscard]] virtual core::Result<> initialize(const AppSettings& settings) = 0;
  [[nodiscard]] virtual core::Result<> start() = 0;
  [[nodiscard]] virtual core::Result<> stop() = 0;
  [[nodiscard]] virtual core::Result<> on_settings_changed(const AppSettings& settings) = 0;
  virtual bool is_running() const = 0;
};

}  // namespace corva::core
