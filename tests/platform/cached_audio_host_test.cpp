/*
 * Checks that the cached host keeps one back-end host, its device list and the devices' probe
 * results while the signature stays the same, and that failures are not kept. Counting wrappers
 * around simulated devices record how often the back end is really asked. `Machine` gives the
 * cache one callback that makes a host and one that returns the signature; a test changes devices
 * and signature, then reads the counters. Both callbacks capture the `Machine`, so it must stay in
 * place and outlive the cached host.
 */
#include "platform/cached_audio_host.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.hpp"

namespace corva::platform::audio {
namespace {

// A sim device that counts how often it is asked to describe itself; a failure can be scripted
// for the next probes.
class CountingDevice final : public AudioDevice {
 public:
  explicit CountingDevice(std::shared_ptr<SimAudioDevice> sim) : sim_(std::move(sim)) {}

  Result<std::string> name() const override { return ++name_calls, sim_->name(); }
  Result<StreamConfig> default_input_config() const override { return ++default_calls, sim_->default_input_config(); }
  // Failed probes count as well, and each uses up one scripted failure. With `probe_failures` at
  // 1, the first call fails, the second reaches the sim device, and `probe_calls` ends at 2.
  Result<std::vector<SupportedInputConfigRange>> supported_input_configs() const override {
    ++probe_calls;
    if (probe_failures > 0) {
      --probe_failures;
      return std::unexpected(std::string("Device unavailable"));
    }
    return sim_->supported_input_configs();
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_f32(const StreamConfig& c, DataCallback<float> d,
                                                              ErrorCallback e) override {
    return sim_->build_input_stream_f32(c, std::move(d), std::move(e));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_i16(const StreamConfig& c, DataCallback<std::int16_t> d,
                                                              ErrorCallback e) override {
    return sim_->build_input_stream_i16(c, std::move(d), std::move(e));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_u16(const StreamConfig& c, DataCallback<std::uint16_t> d,
                                                              ErrorCallback e) override {
    return sim_->build_input_stream_u16(c, std::move(d), std::move(e));
  }

  // Tests reach through this to wait for blocks on the sim device, which the cache's wrapper does
  // not offer them.
  std::shared_ptr<SimAudioDevice> sim_;
  // The counters are mutable because the `AudioDevice` methods that raise them are const.
  mutable int name_calls = 0;
  mutable int default_calls = 0;
  mutable int probe_calls = 0;
  mutable int probe_failures = 0;
};

class CountingHost final : public AudioHost {
 public:
  explicit CountingHost(std::vector<std::shared_ptr<CountingDevice>> devices) : devices_(std::move(devices)) {}
  std::string name() const override { return "Sim"; }
  // This is the same object that `devices()` lists first, so probes made by either route add to
  // the same counters. An empty list gives null.
  DevicePtr default_input_device() override { return devices_.empty() ? nullptr : devices_.front(); }
  Result<std::vector<DevicePtr>> devices() override {
    // The call is counted before the error check, so a failed listing shows in the count too.
    ++list_calls;
    if (list_error) return std::unexpected(*list_error);
    return std::vector<DevicePtr>(devices_.begin(), devices_.end());
  }
  std::vector<std::shared_ptr<CountingDevice>> devices_;
  int list_calls = 0;
  std::optional<std::string> list_error;
};

std::shared_ptr<CountingDevice> counting_device(const std::string& name, std::vector<SimBlock> blocks = {}) {
  SimDeviceSpec spec;
  spec.name = name;
  spec.blocks = std::move(blocks);
  return std::make_shared<CountingDevice>(std::make_shared<SimAudioDevice>(spec));
}

// The machine as the cache sees it: a device list with a signature, and how many hosts were made.
struct Machine {
  std::vector<std::shared_ptr<CountingDevice>> devices{counting_device("Built-in Microphone")};
  std::string signature = "cards-1";
  int hosts_made = 0;
  std::shared_ptr<CountingHost> last_host;

  CachedAudioHost cached_host() {
    return CachedAudioHost(
        [this] {
          ++hosts_made;
          // The host copies the list as it is now, so a later change to `devices` reaches only a
          // host made after it. The device objects are shared, so their counters run on across
          // hosts.
          last_host = std::make_shared<CountingHost>(devices);
          return last_host;
        },
        [this] { return signature; });
  }
};

std::vector<std::string> names(const std::vector<DevicePtr>& devices) {
  std::vector<std::string> result;
  // A device whose name cannot be read shows up as "?" and so fails the comparison instead of
  // stopping the test here.
  for (const auto& device : devices) result.push_back(device->name().value_or("?"));
  return result;
}

TEST(CachedAudioHost, OneHostAndOneProbePerDeviceWhileTheListStaysTheSame) {
  Machine machine;
  machine.devices.push_back(counting_device("USB Headset"));
  auto host = machine.cached_host();
  for (int start = 0; start < 5; ++start) {
    auto inputs = input_devices(host);
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(names(*inputs), (std::vector<std::string>{"Built-in Microphone", "USB Headset"}));
    auto chosen = host.default_input_device();
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->supported_input_configs().has_value());
    EXPECT_TRUE(chosen->default_input_config().has_value());
  }
  EXPECT_EQ(machine.hosts_made, 1);
  EXPECT_EQ(machine.last_host->list_calls, 1);
  // The default device and the listed one are separate wrappers of the same device: two probes at most.
  EXPECT_EQ(machine.devices[0]->probe_calls, 2);
  EXPECT_EQ(machine.devices[1]->probe_calls, 1);
  // Five rounds each ask the default device for its configuration, but only the first reaches the
  // back end.
  EXPECT_EQ(machine.devices[0]->default_calls, 1);
}

TEST(CachedAudioHost, ChangedDeviceListMakesANewHostAndProbesAgain) {
  Machine machine;
  auto host = machine.cached_host();
  ASSERT_EQ(names(*input_devices(host)), (std::vector<std::string>{"Built-in Microphone"}));
  // Holding the old device keeps its address from being used again, so the pointer comparison
  // below proves that a new wrapper was made.
  const DevicePtr before = host.default_input_device();

  machine.devices.push_back(counting_device("USB Headset"));
  machine.signature = "cards-2";
  EXPECT_EQ(names(*input_devices(host)), (std::vector<std::string>{"Built-in Microphone", "USB Headset"}));
  EXPECT_EQ(machine.hosts_made, 2);
  // The listing through each of the two hosts probed this device once.
  EXPECT_EQ(machine.devices[0]->probe_calls, 2);
  EXPECT_NE(host.default_input_device(), before);

  machine.devices.erase(machine.devices.begin());
  machine.signature = "cards-3";
  EXPECT_EQ(names(*input_devices(host)), (std::vector<std::string>{"USB Headset"}));
  EXPECT_EQ(machine.hosts_made, 3);
}

TEST(CachedAudioHost, FailedProbeIsRetried) {
  Machine machine;
  auto host = machine.cached_host();
  machine.devices[0]->probe_failures = 1;
  auto device = host.default_input_device();
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->supported_input_configs().has_value());
  EXPECT_TRUE(device->supported_input_configs().has_value());
  EXPECT_TRUE(device->supported_input_configs().has_value());
  // Three calls cost two probes: the first failed, the second succeeded and was kept, and the
  // third was answered from the cache.
  EXPECT_EQ(machine.devices[0]->probe_calls, 2);
}

TEST(CachedAudioHost, ListFailureIsRetriedOnTheSameHost) {
  Machine machine;
  auto host = machine.cached_host();
  // The host is made on first use, so this call is needed before `last_host` can be dereferenced.
  ASSERT_NE(host.default_input_device(), nullptr);
  machine.last_host->list_error = "Device unavailable";
  auto failed = host.devices();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Device unavailable");
  machine.last_host->list_error.reset();
  EXPECT_EQ(names(*host.devices()), (std::vector<std::string>{"Built-in Microphone"}));
  // One failed and one successful listing make two; asking for the default device did not list.
  EXPECT_EQ(machine.last_host->list_calls, 2);
  EXPECT_EQ(machine.hosts_made, 1);
}

TEST(CachedAudioHost, StreamsOfAKeptDeviceDeliverTheBackEndsSamples) {
  Machine machine;
  machine.devices = {counting_device("Built-in Microphone", {std::vector<float>{0.25f, -0.5f}})};
  auto host = machine.cached_host();
  auto device = host.default_input_device();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->supported_input_configs().has_value());
  std::vector<float> received;
  auto stream = device->build_input_stream_f32(
      {1, 48000, SampleFormat::F32}, [&](std::span<const float> block) { received.assign(block.begin(), block.end()); },
      nullptr);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->play().has_value());
  ASSERT_TRUE(machine.devices[0]->sim_->wait_for_blocks(1));
  // Destroying the stream before the comparison means its callback no longer writes to `received`
  // while it is read. The arrow reaches through the result to the owning pointer inside.
  stream->reset();
  EXPECT_EQ(received, (std::vector<float>{0.25f, -0.5f}));
}

}  // namespace
}  // namespace corva::platform::audio
