#pragma once
// Notification centre for tests: records bindings and deliveries, fails on request.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notification_center.hpp"

namespace corva::platform::sim {

class SimNotificationCenter final : public NotificationCenter {
 public:
  struct Delivered {
    std::string title;
    std::string message;
    bool operator==(const Delivered&) const = default;
  };

  // Error texts to answer with; nothing means success.
  void fail_binding(std::optional<std::string> error);
  void fail_delivery(std::optional<std::string> error);

  std::vector<std::string> bindings() const;
  std::vector<Delivered> delivered() const;

  [[nodiscard]] std::expected<void, std::string> bind_application(std::string_view bundle_id) override;
  [[nodiscard]] std::expected<void, std::string> deliver(std::string_view title, std::string_view message) override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> binding_error_;
  std::optional<std::string> delivery_error_;
  std::vector<std::string> bindings_;
  std::vector<Delivered> delivered_;
};

}  // namespace corva::platform::sim
