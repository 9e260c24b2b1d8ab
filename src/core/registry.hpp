#pragma once
// Holds at most one service of each concrete type and hands it out by type. It has no lock of
// its own: its owner keeps it behind one mutex, and references stay valid while that is held.

#include <concepts>
#include <cstddef>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "core/service.hpp"

namespace corva::core {

class ServiceRegistry {
 public:
  // Stores the service under its concrete type; an older service of that type is destroyed at
  // once without `stop`. Logs "Registered service: " + name at debug level.
  template <std::derived_from<Service> T>
  void register_service(std::unique_ptr<T> service) {
    insert(std::unique_ptr<Service>(std::move(service)));
  }

  // The registered T, or nullptr.
  template <std::derived_from<Service> T>
  const T* get() const {
    return static_cast<const T*>(find(typeid(T)));
  }
  template <std::derived_from<Service> T>
  T* get_mut() {
    return static_cast<T*>(const_cast<Service*>(find(typeid(T))));
  }

  // Visits every registered service, in the map's (per-process random) order.
  template <class Fn>
  void for_each(Fn&& visit) {
    for (auto& [type, service] : services_) visit(*service);
  }

  std::size_t count() const { return services_.size(); }

 private:
  struct SeededHash {
    std::size_t operator()(std::type_index type) const noexcept;
  };

  void insert(std::unique_ptr<Service> service);
  const Service* find(std::type_index type) const;

  std::unordered_map<std::type_index, std::unique_ptr<Service>, SeededHash> services_;
};

}  // namespace corva::core
