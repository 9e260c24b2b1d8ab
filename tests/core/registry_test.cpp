/*
 * Exercises a registry that owns services and finds each by its concrete type. One class template,
 * told apart by an integer tag, supplies several distinct service types with the same body. The
 * fakes report their stop and destruction to counters held outside them, so a test can still read
 * the counts after the registry has dropped a service. The tests cover lookup, replacement by a
 * second service of the same type, and a visit to all registered services.
 */
#include "core/registry.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace corva::core {
namespace {

// Written by fake services as they stop and die; it has to outlive them, because the destructor
// still writes to it.
struct Counters {
  int destroyed = 0;
  int stopped = 0;
};

// Each Tag value yields a separate type, which is what the registry's lookup goes by; the
// displayed name plays no part in it.
template <int Tag>
class FakeService final : public Service {
 public:
  explicit FakeService(Counters* counters = nullptr, std::string_view name = "FakeService")
      : counters_(counters), name_(name) {}
  ~FakeService() override {
    if (counters_) ++counters_->destroyed;
  }
  std::string_view name() const override { return name_; }
  core::Result<> initialize(const AppSettings&) override { return {}; }
  core::Result<> start() override {
    ++starts;
    return {};
  }
  core::Result<> stop() override {
    if (counters_) ++counters_->stopped;
    return {};
  }
  core::Result<> on_settings_changed(const AppSettings&) override { return {}; }
  bool is_running() const override { return true; }

  int starts = 0;

 private:
  // Borrowed, and null when a test does not count anything.
  Counters* counters_;
  // A view, so the text must outlive the service; the literals used here do.
  std::string_view name_;
};

using ClipboardLike = FakeService<1>;
using HistoryLike = FakeService<2>;
using AudioLike = FakeService<3>;

TEST(ServiceRegistry, LookupsFindOnlyTheRegisteredType) {
  ServiceRegistry registry;
  EXPECT_EQ(registry.get<ClipboardLike>(), nullptr);
  registry.register_service(std::make_unique<ClipboardLike>());
  registry.register_service(std::make_unique<HistoryLike>());
  EXPECT_NE(registry.get<ClipboardLike>(), nullptr);
  EXPECT_NE(registry.get_mut<HistoryLike>(), nullptr);
  EXPECT_EQ(registry.get<AudioLike>(), nullptr);
  EXPECT_EQ(registry.count(), 2u);
}

TEST(ServiceRegistry, ASecondServiceOfATypeReplacesTheFirstWithoutStop) {
  util::log::Level saved = util::log::max_level();
  // The registration message is logged at Debug, so the level is lowered to that for the capture
  // and put back at the end.
  util::log::set_max_level(util::log::Level::Debug);
  util::log::CaptureSink capture;
  // Declared before the registry and therefore destroyed after it: the second service dies with
  // the registry and still counts itself here.
  Counters counters;
  ServiceRegistry registry;
  registry.register_service(std::make_unique<ClipboardLike>(&counters, "ClipboardService"));
  auto second = std::make_unique<ClipboardLike>(&counters, "ClipboardService");
  // Taken before the move, which leaves the unique_ptr empty.
  const ClipboardLike* second_ptr = second.get();
  registry.register_service(std::move(second));
  // Only the first service has died at this point, and it went without a call to stop(): destroyed
  // is 1, stopped is 0.
  EXPECT_EQ(counters.destroyed, 1);
  EXPECT_EQ(counters.stopped, 0);
  EXPECT_EQ(registry.count(), 1u);
  EXPECT_EQ(registry.get<ClipboardLike>(), second_ptr);
  EXPECT_EQ(capture.count("Registered service: ClipboardService"), 2u);
  EXPECT_TRUE(
      capture.contains(util::log::Level::Debug, "corva::core::registry", "Registered service: ClipboardService"));
  util::log::set_max_level(saved);
}

TEST(ServiceRegistry, VisitsEveryServiceForChanges) {
  ServiceRegistry registry;
  registry.register_service(std::make_unique<ClipboardLike>());
  registry.register_service(std::make_unique<HistoryLike>());
  registry.register_service(std::make_unique<AudioLike>());
  int visited = 0;
  registry.for_each([&](Service& service) {
    EXPECT_TRUE(service.start().has_value());
    ++visited;
  });
  EXPECT_EQ(visited, 3);
  // The count read back through get() shows that the visitor received the registered object itself
  // and not a copy.
  EXPECT_EQ(registry.get<ClipboardLike>()->starts, 1);
  EXPECT_EQ(registry.get<AudioLike>()->starts, 1);
}

}  // namespace
}  // namespace corva::core
