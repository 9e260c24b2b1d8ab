/*
 * Turns interleaved blocks from a capture stream into mono samples for the shared buffer. Each
 * block passes through one path: the session check, conversion to float, mix_down per frame, the
 * level meter, then deliver. A block that arrives while another session, or none, is active is
 * dropped before it touches the meter or the buffer. The buffer and the rate have separate locks,
 * taken one after the other.
 */
#include "engine/capture.hpp"

#include <cmath>

#include "core/audio_callback.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

constexpr float kGuardRatio = 0.2f;
constexpr std::string_view kTarget = "corva::core::audio_service";

// Session 0 means that none is active, so a state created with id 0 never passes.
bool session_active(std::uint64_t session_id) {
  const std::uint64_t active = core::audio_callback::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(std::memory_order_acquire);
  return active != 0 && active == session_id;
}

}  // namespace

MixedFrame mix_down(std::span<const float> group, std::size_t channels) {
  float sum = 0.0f;
  float abs_sum = 0.0f;
  float peak = 0.0f;
  for (const float s : group) {
    sum += s;
    abs_sum += std::fabs(s);
    // The peak keeps its sign, and the first of equally loud samples wins.
    if (std::fabs(s) > std::fabs(peak)) peak = s;
  }
  MixedFrame frame;
  frame.mean = sum / static_cast<float>(channels);
  frame.mean_abs = abs_sum / static_cast<float>(channels);
  // Channels in opposite phase nearly cancel in the mean. For 0.5 and -0.45 the mean is 0.025 and
  // the mean magnitude 0.475; 0.025 is below 0.2 * 0.475 = 0.095, so the result is the peak, 0.5.
  frame.guard_used = channels >= 2 && frame.mean_abs > 0.0f && std::fabs(frame.mean) <= kGuardRatio * frame.mean_abs;
  frame.mono = frame.guard_used ? peak : frame.mean;
  return frame;
}

CaptureState::CaptureState(std::shared_ptr<CaptureBuffer> buffer, std::shared_ptr<CaptureRate> rate,
                           std::uint64_t session_id, std::size_t channels, std::uint32_t sample_rate)
    : buffer_(std::move(buffer)),
      rate_(std::move(rate)),
      session_id_(session_id),
      channels_(channels == 0 ? 1 : channels),
      sample_rate_(sample_rate),
      meter_(sample_rate) {}

template <class Sample>
void CaptureState::process(std::span<const Sample> block) {
  if (!session_active(session_id_)) return;
  std::vector<float> mono;
  mono.reserve(block.size() / channels_);
  std::vector<float> group(channels_);
  bool level_produced = false;
  for (std::size_t start = 0; start < block.size(); start += channels_) {
    // A block may end in a partial frame; mix_down still divides by the full channel count, so the
    // absent samples count as silence.
    const std::size_t length = std::min(channels_, block.size() - start);
    for (std::size_t i = 0; i < length; ++i) group[i] = sample_to_f32(block[start + i]);
    const MixedFrame frame = mix_down(std::span<const float>(group.data(), length), channels_);
    if (frame.guard_used) log_guard_once(frame);
    mono.push_back(frame.mono);
    // The meter call stands first because || would otherwise skip it, and lose samples, once a
    // level was produced.
    level_produced = meter_.add(frame.mono) || level_produced;
  }
  deliver(std::move(mono), level_produced);
}

template void CaptureState::process(std::span<const float>);
template void CaptureState::process(std::span<const std::int16_t>);
template void CaptureState::process(std::span<const std::uint16_t>);

void CaptureState::log_guard_once(const MixedFrame& frame) {
  if (guard_logged_) return;
  guard_logged_ = true;
  util::log::debug(kTarget,
                   "AudioService: phase-cancellation guard activated (channels={}, avg={:.6f}, mean_abs={:.6f})",
                   channels_, frame.mean, frame.mean_abs);
}

void CaptureState::deliver(std::vector<float>&& mono, bool level_produced) {
  if (level_produced) core::audio_callback::notify_audio_level_for_session(session_id_, meter_.smoothed_level());
  {
    std::lock_guard lock(buffer_->mutex);
    buffer_->samples.insert(buffer_->samples.end(), mono.begin(), mono.end());
  }
  std::lock_guard lock(rate_->mutex);
  rate_->rate = sample_rate_;
}

}  // namespace corva::engine
