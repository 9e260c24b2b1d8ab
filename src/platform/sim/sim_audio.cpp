/*
 * Plays scripted audio blocks and errors to the callbacks of an input stream, in place of a real
 * device. A device copies its script into each stream it builds; play() starts a worker thread
 * that delivers the blocks, then the errors. Streams and device share one Shared object with the
 * counters, and the wait functions sleep on it until the worker has delivered enough. The host
 * only hands out the devices it was given.
 */
#include "platform/sim/sim_audio.hpp"

#include <atomic>
#include <thread>

namespace corva::platform::audio {

// Held by shared_ptr in the device and in each stream, so a stream can still update the counters
// after its device is gone.
struct SimAudioDevice::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Stats stats;

  // Runs the change under the lock and notifies after releasing it, so that a woken waiter does
  // not block at once on the mutex. The change must not call update again, as the mutex is not
  // recursive.
  void update(auto&& change) {
    {
      std::lock_guard lock(mutex);
      change(stats);
    }
    changed.notify_all();
  }
};

namespace {

// Owns copies of its script, so the worker reads blocks_ and errors_ without a lock.
template <class Sample>
class SimInputStream final : public InputStream {
 public:
  SimInputStream(std::shared_ptr<SimAudioDevice::Shared> shared, std::vector<SimBlock> blocks,
                 std::vector<std::string> errors, std::optional<std::string> play_error, DataCallback<Sample> on_data,
                 ErrorCallback on_error)
      : shared_(std::move(shared)),
        blocks_(std::move(blocks)),
        errors_(std::move(errors)),
        play_error_(std::move(play_error)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  // The worker uses this object's members, so it is joined before they are destroyed. It sees the
  // stop flag only between items, so a callback that is running is waited for. For the same reason
  // a callback must not destroy its own stream.
  ~SimInputStream() override {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    shared_->update([](auto& stats) { --stats.streams_open; });
  }

  Result<void> play() override {
    if (play_error_) return std::unexpected(*play_error_);
    // A finished thread stays joinable until it is joined, so a second play() does not deliver the
    // script again.
    if (!worker_.joinable()) worker_ = std::thread([this] { deliver(); });
    return {};
  }

 private:
  // Runs on the worker thread and sends the items back to back, without pacing them to the sample
  // rate.
  void deliver() {
    for (const auto& block : blocks_) {
      if (stop_.load()) return;
      // A block is a variant of sample types; one that does not hold this stream's type is
      // reported as an error, yet still counts as a delivered block below.
      if (const auto* samples = std::get_if<std::vector<Sample>>(&block)) {
        on_data_(std::span<const Sample>(*samples));
      } else {
        report("sim: block sample type does not match the stream format");
      }
      // Counted after the callback has returned, so whoever waits for this count can rely on the
      // callback's effects being done.
      shared_->update([](auto& stats) { ++stats.blocks_delivered; });
    }
    for (const auto& error : errors_) {
      if (stop_.load()) return;
      report(error);
    }
  }

  // Counts the error even when the stream was built without an error callback.
  void report(std::string_view error) {
    if (on_error_) on_error_(error);
    shared_->update([](auto& stats) { ++stats.errors_delivered; });
  }

  std::shared_ptr<SimAudioDevice::Shared> shared_;
  std::vector<SimBlock> blocks_;
  std::vector<std::string> errors_;
  std::optional<std::string> play_error_;
  DataCallback<Sample> on_data_;
  ErrorCallback on_error_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace

// The last block may be shorter: 10 samples with 2 frames per block and 2 channels give blocks of
// 4, 4 and 2. No samples give no blocks.
std::vector<SimBlock> split_into_blocks(const std::vector<float>& samples, std::size_t frames_per_block,
                                        std::size_t channels) {
  std::vector<SimBlock> blocks;
  const std::size_t block_len = frames_per_block * channels;
  for (std::size_t start = 0; start < samples.size(); start += block_len) {
    const std::size_t end = std::min(samples.size(), start + block_len);
    blocks.emplace_back(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                           samples.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return blocks;
}

SimAudioDevice::SimAudioDevice(SimDeviceSpec spec) : spec_(std::move(spec)), shared_(std::make_shared<Shared>()) {}

Result<std::string> SimAudioDevice::name() const { return spec_.name; }
Result<StreamConfig> SimAudioDevice::default_input_config() const { return spec_.default_config; }
Result<std::vector<SupportedInputConfigRange>> SimAudioDevice::supported_input_configs() const {
  return spec_.supported_configs;
}

// Affects only streams built afterwards, as existing ones hold their own copy. The lock pairs with
// the one build() takes while copying.
void SimAudioDevice::set_blocks(std::vector<SimBlock> blocks) {
  std::lock_guard lock(shared_->mutex);
  spec_.blocks = std::move(blocks);
}

// Both refusals come before the counters are touched, so a failed build does not show in the
// statistics.
template <class Sample>
Result<std::unique_ptr<InputStream>> SimAudioDevice::build(const StreamConfig& config, SampleFormat format,
                                                           DataCallback<Sample> on_data, ErrorCallback on_error) {
  if (spec_.build_error) return std::unexpected(*spec_.build_error);
  if (config.sample_format != format) return std::unexpected(std::string("sim: stream format mismatch"));
  std::vector<SimBlock> blocks;
  {
    // This lock has its own scope because update() below takes the same mutex and would deadlock
    // if it were still held.
    std::lock_guard lock(shared_->mutex);
    blocks = spec_.blocks;
  }
  // The stream counts as open from here; its destructor takes the count back down.
  shared_->update([&](auto& stats) {
    ++stats.streams_built;
    ++stats.streams_open;
    stats.last_config = config;
  });
  return std::make_unique<SimInputStream<Sample>>(shared_, std::move(blocks), spec_.stream_errors, spec_.play_error,
                                                  std::move(on_data), std::move(on_error));
}

Result<std::unique_ptr<InputStream>> SimAudioDevice::build_input_stream_f32(const StreamConfig& config,
                                                                            DataCallback<float> on_data,
                                                                            ErrorCallback on_error) {
  // Each public builder fixes a sample type together with its format, and build() refuses a config
  // that names another format.
  return build<float>(config, SampleFormat::F32, std::move(on_data), std::move(on_error));
}
Result<std::unique_ptr<InputStream>> SimAudioDevice::build_input_stream_i16(const StreamConfig& config,
                                                                            DataCallback<std::int16_t> on_data,
                                                                            ErrorCallback on_error) {
  return build<std::int16_t>(config, SampleFormat::I16, std::move(on_data), std::move(on_error));
}
Result<std::unique_ptr<InputStream>> SimAudioDevice::build_input_stream_u16(const StreamConfig& config,
                                                                            DataCallback<std::uint16_t> on_data,
                                                                            ErrorCallback on_error) {
  return build<std::uint16_t>(config, SampleFormat::U16, std::move(on_data), std::move(on_error));
}

// Returns a copy taken under the lock, which later deliveries do not change.
SimAudioDevice::Stats SimAudioDevice::stats() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stats;
}

// The count is the total over all streams of this device since it was made. Returns at once when
// it is already reached, and false if the limit passes first.
bool SimAudioDevice::wait_for_blocks(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->stats.blocks_delivered >= count; });
}

// Errors raised for blocks of the wrong sample type count here too, besides the scripted ones.
bool SimAudioDevice::wait_for_errors(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->stats.errors_delivered >= count; });
}

SimAudioHost::SimAudioHost(std::vector<std::shared_ptr<SimAudioDevice>> devices,
                           std::optional<std::size_t> default_input, std::optional<std::string> enumerate_error)
    : devices_(std::move(devices)), default_input_(default_input), enumerate_error_(std::move(enumerate_error)) {}

// An index beyond the list gives null, just like having no default. The enumeration error plays no
// part here.
DevicePtr SimAudioHost::default_input_device() {
  if (!default_input_ || *default_input_ >= devices_.size()) return nullptr;
  return devices_[*default_input_];
}

Result<std::vector<DevicePtr>> SimAudioHost::devices() {
  if (enumerate_error_) return std::unexpected(*enumerate_error_);
  // Copies the pointers, not the devices, so a test that kept its own pointer sees the statistics
  // of the same device.
  return std::vector<DevicePtr>(devices_.begin(), devices_.end());
}

}  // namespace corva::platform::audio
