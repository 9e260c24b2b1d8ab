/*
 * Stores services in a map keyed by their concrete type, so a lookup needs the exact type, not a
 * base class.
 */
#include "core/registry.hpp"

#include <random>

#include "util/log.hpp"

namespace corva::core {
namespace {

// Seeded once per process, so the visiting order may differ from run to run.
std::size_t process_seed() {
  static const std::size_t seed = [] {
    std::random_device device;
    return (static_cast<std::size_t>(device()) << 32) ^ device();
  }();
  return seed;
}

}  // namespace

std::size_t ServiceRegistry::SeededHash::operator()(std::type_index type) const noexcept {
  // The seed is fixed within a process, so equal types hash alike for the map's whole life.
  const std::size_t h = std::hash<std::type_index>{}(type) ^ process_seed();
  return h * 0x9E3779B97F4A7C15ull;
}

void ServiceRegistry::insert(std::unique_ptr<Service> service) {
  // Name and type are taken before the move empties `service`.
  const std::string name(service->name());
  const std::type_index type = service->type_id();
  services_.insert_or_assign(type, std::move(service));
  util::log::debug("corva::core::registry", "Registered service: {}", name);
}

const Service* ServiceRegistry::find(std::type_index type) const {
  const auto it = services_.find(type);
  if (it == services_.end() || it->second->type_id() != type) return nullptr;
  return it->second.get();
}

}  // namespace corva::core
