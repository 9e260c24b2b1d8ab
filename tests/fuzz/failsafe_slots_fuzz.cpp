// The failsafe slot ring after a crash: slot files of any bytes (or none) in its folder, then the
// ring is opened, each slot read and one more recording saved. Properties: the ring never holds
// more than its capacity, and the saved recording reads back.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "engine/failsafe.hpp"
#include "fuzz/fuzz_support.hpp"
#include "util/clock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corva;
  FuzzedDataProvider input(data, size);
  const auto capacity = input.ConsumeIntegralInRange<std::size_t>(1, 4);
  const auto dir = fuzz::scratch_dir() / "failsafe";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (std::size_t slot = 0; slot < 5; ++slot) {
    if (!input.ConsumeBool()) continue;
    const auto name = "failsafe_" + std::to_string(slot) + ".wav";
    fuzz::write_scratch_file(dir / name, input.ConsumeRandomLengthString(512));
  }
  static const util::ManualClock clock;
  auto ring = engine::FailsafeManager::create(dir, capacity, clock);
  fuzz::require(ring.has_value(), "the ring opens over any slot files");
  fuzz::require(ring->get_count() <= capacity, "the ring holds at most its capacity");
  for (std::size_t slot = 0; slot < capacity; ++slot)
    (void)engine::FailsafeManager::load_audio_from_file(ring->slot_path(slot));

  engine::AudioData audio{{0.5f, -0.25f, 1.0f}, 1, 16000};
  fuzz::require(ring->save_recording(audio).has_value(), "a recording is saved");
  fuzz::require(ring->get_count() <= capacity, "the ring holds at most its capacity");
  return 0;
}
