/*
 * Checks how an input is chosen: which device serves a requested name, which stream configuration
 * is taken from the ranges a device reports, and which device names exempt it from system muting.
 * Simulated hosts and devices supply fixed names, ranges and query errors, so the outcomes do not
 * depend on the machine. Device choice and configuration choice are tested apart; the first
 * returns a device or an error, the second a configuration with a reason that tells which rule
 * decided.
 */
#include "engine/device_selection.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

using audio::SampleFormat;
using audio::SimAudioDevice;
using audio::SimAudioHost;
using audio::SimDeviceSpec;
using audio::StreamConfig;
using audio::SupportedInputConfigRange;

std::shared_ptr<SimAudioDevice> named(std::string name) {
  SimDeviceSpec spec;
  spec.name = std::move(name);
  return std::make_shared<SimAudioDevice>(spec);
}

// The name is an error value instead of text, as when the device cannot be asked for its name.
std::shared_ptr<SimAudioDevice> unreadable() {
  SimDeviceSpec spec;
  spec.name = std::unexpected(std::string("name query failed"));
  return std::make_shared<SimAudioDevice>(spec);
}

// A selection is trimmed first, and a blank one counts as none. An exact match anywhere in the
// list beats a case-insensitive one: with "usb mic" listed before "USB Mic", a single pass that
// accepted either kind would return the wrong device.
TEST(ResolveInputDevice, SelectionTable) {
  auto lower = named("usb mic");
  auto upper = named("USB Mic");
  auto first_dup = named("Dup");
  auto second_dup = named("Dup");
  auto builtin = named("Built-in Microphone");
  struct Case {
    const char* label;
    std::vector<std::shared_ptr<SimAudioDevice>> devices;
    std::optional<std::string> selected;
    std::shared_ptr<SimAudioDevice> expected;
  };
  const std::vector<Case> cases{
      {"none selected gives default", {builtin, lower}, std::nullopt, builtin},
      {"blank selection gives default", {builtin, lower}, std::string("  \t "), builtin},
      {"surrounding spaces are trimmed", {builtin, upper}, std::string("  USB Mic "), upper},
      {"exact match before case-insensitive", {lower, upper}, std::string("USB Mic"), upper},
      {"case-insensitive match", {builtin, lower}, std::string("USB MIC"), lower},
      {"first of two equal names", {first_dup, second_dup}, std::string("Dup"), first_dup},
      {"unreadable names are skipped", {unreadable(), lower}, std::string("usb mic"), lower},
  };
  for (const auto& c : cases) {
    // The 0 makes the first listed device the default. Results are compared by pointer, which is
    // what tells the two devices named "Dup" apart.
    SimAudioHost host({c.devices.begin(), c.devices.end()}, 0);
    auto device = resolve_input_device(host, c.selected);
    ASSERT_TRUE(device.has_value()) << c.label;
    EXPECT_EQ(*device, c.expected) << c.label;
  }
}

TEST(ResolveInputDevice, Failures) {
  SimAudioHost no_default({named("A")}, std::nullopt);
  auto missing_default = resolve_input_device(no_default, std::nullopt);
  ASSERT_FALSE(missing_default.has_value());
  EXPECT_EQ(missing_default.error(), core::error::PlatformError::Audio("No input device available"));

  util::log::CaptureSink sink;
  // A usable default exists here, but a named microphone that is absent must give an error and not
  // a recording from another device. The message shows the trimmed name.
  SimAudioHost host({named("Built-in Microphone")}, 0);
  auto absent = resolve_input_device(host, std::string(" Headset "));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), core::error::PlatformError::Audio("Selected microphone 'Headset' is not available"));
  EXPECT_TRUE(sink.contains(
      util::log::Level::Warn, "corva::core::audio_service::helpers",
      "AudioService: Selected microphone 'Headset' was not found; refusing fallback to default input device."));

  // The headset is listed and is the default, yet the failed enumeration ends in the same error as
  // an absent device; the cause does not reach the caller's text.
  SimAudioHost broken({named("Headset")}, 0, "enumeration failed");
  auto failed = resolve_input_device(broken, std::string("Headset"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "Selected microphone 'Headset' is not available");
}

// The name of the default device is needed only for logging, so failing to read it costs a warning
// and not the recording.
TEST(ResolveInputDevice, DefaultWithUnreadableNameIsStillUsed) {
  util::log::CaptureSink sink;
  auto device = unreadable();
  SimAudioHost host({device}, 0);
  auto chosen = resolve_input_device(host, std::nullopt);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, device);
  EXPECT_TRUE(sink.contains(util::log::Level::Warn, "corva::core::audio_service::helpers",
                            "AudioService: Using default microphone but failed to read its name: name query failed"));
}

// Both rate limits are inclusive: a range from 16000 to 16000 still offers 16 kHz.
SupportedInputConfigRange range(std::uint16_t channels, std::uint32_t min, std::uint32_t max, SampleFormat format) {
  return {channels, min, max, format, std::nullopt};
}

TEST(ChooseCaptureStreamConfig, ChoiceTable) {
  const StreamConfig fallback{2, 44100, SampleFormat::I16};
  struct Case {
    const char* label;
    std::vector<SupportedInputConfigRange> ranges;
    StreamConfig expected;
    std::string_view reason;
  };
  // The first range that contains 16 kHz wins, whatever its format. Otherwise format ranks first,
  // then rate, then channels, so U16 at 32 kHz beats I32 at 48 kHz. The rate taken from a range is
  // 48 kHz if it fits, else 44.1 kHz: 22050 to 96000 gives 48000, not the maximum. A range holding
  // neither can still be used, as the 96 kHz row shows.
  const std::vector<Case> cases{
      {"wide F32 range takes 16 kHz",
       {range(1, 8000, 96000, SampleFormat::F32)},
       {1, 16000, SampleFormat::F32},
       "native-16k"},
      {"F32 outranks I16 at a higher rate",
       {range(1, 44100, 44100, SampleFormat::F32), range(2, 48000, 48000, SampleFormat::I16)},
       {1, 44100, SampleFormat::F32},
       "preferred-native"},
      {"only 96 kHz", {range(1, 96000, 96000, SampleFormat::F32)}, {1, 96000, SampleFormat::F32}, "preferred-native"},
      {"48 kHz preferred inside a range",
       {range(1, 22050, 96000, SampleFormat::I16)},
       {1, 48000, SampleFormat::I16},
       "preferred-native"},
      {"44.1 kHz when 48 kHz is outside",
       {range(1, 22050, 44100, SampleFormat::I16)},
       {1, 44100, SampleFormat::I16},
       "preferred-native"},
      {"more channels win a tie on format and rate",
       {range(1, 48000, 48000, SampleFormat::F32), range(2, 48000, 48000, SampleFormat::F32)},
       {2, 48000, SampleFormat::F32},
       "preferred-native"},
      {"higher rate wins before channels",
       {range(2, 44100, 44100, SampleFormat::F32), range(1, 48000, 48000, SampleFormat::F32)},
       {1, 48000, SampleFormat::F32},
       "preferred-native"},
      {"first 16 kHz range wins whatever its format",
       {range(1, 16000, 16000, SampleFormat::I32), range(1, 8000, 48000, SampleFormat::F32)},
       {1, 16000, SampleFormat::I32},
       "native-16k"},
      {"U16 outranks I32",
       {range(1, 48000, 48000, SampleFormat::I32), range(1, 32000, 32000, SampleFormat::U16)},
       {1, 32000, SampleFormat::U16},
       "preferred-native"},
      {"no ranges gives the default", {}, fallback, "default-native"},
  };
  for (const auto& c : cases) {
    SimDeviceSpec spec;
    spec.supported_configs = c.ranges;
    SimAudioDevice device(spec);
    // The fallback differs from the expected result of every row that has ranges, so returning it
    // by mistake would show.
    const auto choice = choose_capture_stream_config(device, fallback);
    EXPECT_EQ(choice.config, c.expected) << c.label;
    EXPECT_EQ(choice.reason, c.reason) << c.label;
  }
}

TEST(ChooseCaptureStreamConfig, IdenticalRangesKeepTheFirst) {
  SimDeviceSpec spec;
  spec.supported_configs =
      std::vector{range(1, 48000, 48000, SampleFormat::F32), range(1, 48000, 48000, SampleFormat::F32)};
  // Both give the same configuration; the choice must be stable and equal to it.
  SimAudioDevice device(spec);
  EXPECT_EQ(choose_capture_stream_config(device, {}).config, (StreamConfig{1, 48000, SampleFormat::F32}));
}

// A failed query is handled like an empty list: the default configuration comes back with the same
// reason, and no error reaches the caller.
TEST(ChooseCaptureStreamConfig, EnumerationFailureFallsBackToDefault) {
  SimDeviceSpec spec;
  spec.supported_configs = std::unexpected(std::string("not supported"));
  SimAudioDevice device(spec);
  const StreamConfig fallback{1, 22050, SampleFormat::F32};
  const auto choice = choose_capture_stream_config(device, fallback);
  EXPECT_EQ(choice.config, fallback);
  EXPECT_EQ(choice.reason, "default-native");
}

TEST(SkipSystemMute, LoopbackNames) {
  struct Case {
    std::optional<std::string> name;
    bool skip;
  };
  // Matching ignores case and finds the product name inside a longer one, as in "My Loopback
  // Device". A missing or blank name gives false, and "USB Audio" shows that the word "audio"
  // alone is not enough.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, false},
           {std::string("   "), false},
           {std::string("MacBook Pro Microphone"), false},
           {std::string("BlackHole 2ch"), true},
           {std::string("  BLACKHOLE 16ch  "), true},
           {std::string("My Loopback Device"), true},
           {std::string("Background Music"), true},
           {std::string("VB-Audio Point"), true},
           {std::string("Stereo Mix (Realtek)"), true},
           {std::string("Realphones System-Wide"), true},
           {std::string("Soundflower (2ch)"), true},
           {std::string("USB Audio"), false},
       }) {
    EXPECT_EQ(should_skip_system_mute_for_input_device(c.name), c.skip) << c.name.value_or("<none>");
  }
}

}  // namespace
}  // namespace corva::engine
