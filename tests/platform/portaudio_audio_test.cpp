#include "platform/linux/portaudio_audio.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/read_file.hpp"

namespace corva::platform::audio {
namespace {

// Runs on any machine: lists what PortAudio sees (possibly nothing) and checks that every
// reported input configuration is one the device itself accepts.
TEST(PortAudio, ListsDevicesAndReportsOnlyOpenableConfigurations) {
  auto host = make_portaudio_host();
  EXPECT_EQ(host->name(), "PortAudio");
  auto devices = host->devices();
  if (!devices) {
    EXPECT_FALSE(devices.error().empty());
    EXPECT_EQ(host->default_input_device(), nullptr);
    return;
  }
  for (const auto& device : *devices) {
    auto configs = device->supported_input_configs();
    ASSERT_TRUE(configs.has_value());
    for (const auto& range : *configs) {
      EXPECT_EQ(range.sample_format, SampleFormat::F32);
      EXPECT_EQ(range.min_sample_rate, range.max_sample_rate);
      EXPECT_GE(range.channels, 1);
      EXPECT_LE(range.channels, 2);
    }
  }
}

// ALSA's plug-ins mapped into this process (PortAudio's device scan opens every one the
// configuration defines).
int mapped_alsa_plugins() {
  const std::string text = testing::read_file("/proc/self/maps");
  int count = 0;
  for (auto at = text.find("libasound_module_pcm_"); at != std::string::npos;
       at = text.find("libasound_module_pcm_", at + 1)) {
    ++count;
  }
  return count;
}

TEST(PortAudio, ScansProbesAndStreamsLeaveNoPluginLoaded) {
  auto host = make_portaudio_host();
  auto devices = host->devices();
  if (devices) {
    for (const auto& device : *devices) (void)device->supported_input_configs();
  }
  if (auto device = host->default_input_device()) {
    if (auto config = device->default_input_config()) {
      auto stream = device->build_input_stream_f32(
          *config, [](auto) {}, nullptr);
    }
  }
  EXPECT_EQ(mapped_alsa_plugins(), 0);
}

TEST(PortAudio, UnsignedSixteenBitStreamsAreRefused) {
  auto host = make_portaudio_host();
  auto device = host->default_input_device();
  if (!device) GTEST_SKIP() << "no default input device";
  auto stream = device->build_input_stream_u16(
      {1, 16000, SampleFormat::U16}, [](auto) {}, nullptr);
  EXPECT_FALSE(stream.has_value());
}

}  // namespace
}  // namespace corva::platform::audio
