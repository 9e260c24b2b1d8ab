/*
 * Checks the list of microphones offered to the user: the manager asks its host for devices, drops
 * those that have no input, no readable name or a virtual device's name, and flags the default. An
 * empty result is an error and not an empty list. A simulated host gives fixed devices for most
 * tests, while the last one runs on the machine's real audio host. Log records are checked along
 * with the results.
 */
#include "engine/microphone_list.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

namespace audio = platform::audio;

std::shared_ptr<audio::SimAudioDevice> device(audio::Result<std::string> name, bool input = true) {
  audio::SimDeviceSpec spec;
  spec.name = std::move(name);
  // An empty list of input configurations is what makes the simulated device output-only.
  if (!input) spec.supported_configs = std::vector<audio::SupportedInputConfigRange>{};
  return std::make_shared<audio::SimAudioDevice>(spec);
}

std::vector<std::string> names(const std::vector<MicrophoneInfo>& list) {
  std::vector<std::string> result;
  for (const auto& entry : list) result.push_back(entry.name);
  return result;
}

TEST(MicrophoneList, VirtualDeviceFilter) {
  struct Case {
    const char* name;
    bool filtered;
  };
  // Words are found anywhere in the name and in any case, as in "MyVirtualMic", and the non-ASCII
  // letter does not disturb this. BlackHole stays in the list here, although
  // should_skip_system_mute_for_input_device returns true for the same name.
  for (const Case c :
       {Case{"BlackHole 2ch", false}, Case{"VB-Audio Virtual Cable", true}, Case{"Stereo Mix (Realtek)", true},
        Case{"CABLE Output (VB-Audio Point)", true}, Case{"Virtual", true}, Case{"MyVirtualMic", true},
        Case{"VIRTUAL ÄUDIO", true}, Case{"Wave Out Mix", true}, Case{"What U Hear (SB)", true},
        Case{"MacBook Pro Microphone", false}}) {
    EXPECT_EQ(is_virtual_input_device_name(c.name), c.filtered) << c.name;
  }
}

TEST(MicrophoneList, ListsInputDevicesInHostOrderAndMarksTheDefault) {
  auto builtin = device(std::string("Built-in Microphone"));
  auto twin = device(std::string("Built-in Microphone"));
  // The default index 4 counts all devices before filtering, so it points at the built-in
  // microphone. Speakers, the unreadable device and Stereo Mix are dropped, which leaves three.
  auto host = std::make_shared<audio::SimAudioHost>(
      std::vector{device(std::string("USB Mic")), device(std::string("Speakers"), false),
                  device(std::unexpected(std::string("unreadable"))), device(std::string("Stereo Mix")), builtin, twin},
      4);
  util::log::CaptureSink sink;
  auto manager = AudioManager::create(host);
  ASSERT_TRUE(manager.has_value());
  auto list = manager->list_microphones();
  ASSERT_TRUE(list.has_value());
  // Both built-in entries are flagged because the default is recognised by its name, which the two
  // share.
  EXPECT_EQ(*list, (std::vector<MicrophoneInfo>{
                       {"USB Mic", false}, {"Built-in Microphone", true}, {"Built-in Microphone", true}}));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, "corva::managers::audio", "Found 3 physical microphone(s)"));
  EXPECT_TRUE(manager->close().has_value());
  EXPECT_TRUE(sink.contains(util::log::Level::Info, "corva::managers::audio", "Closing audio device (mode: OnDemand)"));
}

// Having no default is not an error: the list is complete and merely has no flag set.
TEST(MicrophoneList, NoDefaultMarksNothing) {
  auto host = std::make_shared<audio::SimAudioHost>(
      std::vector{device(std::string("USB Mic")), device(std::string("Headset"))}, std::nullopt);
  auto list = AudioManager::create(host)->list_microphones();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(names(*list), (std::vector<std::string>{"USB Mic", "Headset"}));
  for (const auto& entry : *list) EXPECT_FALSE(entry.is_default);
}

TEST(MicrophoneList, Failures) {
  util::log::CaptureSink sink;
  // One device is dropped for its name and the other for having no input, so nothing remains.
  auto only_virtual = std::make_shared<audio::SimAudioHost>(
      std::vector{device(std::string("VB-Audio Virtual Cable")), device(std::string("Speakers"), false)}, 0);
  auto empty = AudioManager::create(only_virtual)->list_microphones();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().display(), "Audio error: No microphone found");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, "corva::managers::audio", "No physical microphones found"));
  EXPECT_TRUE(sink.contains(util::log::Level::Error, "corva::errors", "Audio error: No microphone found"));

  // Here the host's own message is passed on, so a failed enumeration can be told from a machine
  // without microphones.
  auto broken =
      std::make_shared<audio::SimAudioHost>(std::vector<std::shared_ptr<audio::SimAudioDevice>>{}, 0, "host gone");
  auto failed = AudioManager::create(broken)->list_microphones();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "Audio error: Failed to enumerate devices: host gone");
}

// PortAudio on this machine: a list, or (no sound card) the "No microphone found" error.
TEST(MicrophoneList, PortAudioHost) {
  // The outcome depends on the hardware, so a non-empty list and either of the two known errors
  // are accepted.
  auto manager = AudioManager::create(audio::default_host());
  ASSERT_TRUE(manager.has_value());
  auto list = manager->list_microphones();
  if (list) {
    EXPECT_FALSE(list->empty());
  } else {
    EXPECT_TRUE(list.error().display() == "Audio error: No microphone found" ||
                list.error().display().starts_with("Audio error: Failed to enumerate devices: "))
        << list.error().display();
  }
}

}  // namespace
}  // namespace corva::engine
