// The core framework headers compile together.
#include "core/app_event.hpp"
#include "core/app_state.hpp"
#include "core/audio_callback.hpp"
#include "core/cancel_flag.hpp"
#include "core/errors.hpp"
#include "core/event_bus.hpp"
#include "core/registry.hpp"
#include "core/service.hpp"
#include "core/ui_callback.hpp"

#include <gtest/gtest.h>

// Builds the event straight from a variant's value, relying on implicit conversion, then checks
// that both the type test and the typed access find that variant with its payload unchanged.
TEST(CoreHeaders, AppEventHoldsItsVariant) {
  corva::core::AppEvent event = corva::core::AppEvent::Hotkey{corva::core::HotkeyEvent::Stop};
  ASSERT_TRUE(event.is<corva::core::AppEvent::Hotkey>());
  EXPECT_EQ(event.get<corva::core::AppEvent::Hotkey>()->event, corva::core::HotkeyEvent::Stop);
}
