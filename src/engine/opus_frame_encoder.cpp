/*
 * Wraps libopus as an OpusFrameEncoder for mono voice. make_libopus_encoder creates the encoder,
 * sets the bitrate and reads the lookahead, and hands out an object only when all three succeed.
 * Errors name the step and carry the libopus code as text.
 */
#include "engine/opus_frame_encoder.hpp"

#include <opus.h>

#include <fmt/format.h>

#include "util/rust_forms.hpp"

namespace corva::engine {
namespace {

struct EncoderDeleter {
  void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

// Owns the encoder state, which carries over from frame to frame, so the frames of one recording
// must be encoded in order.
class LibopusEncoder final : public OpusFrameEncoder {
 public:
  LibopusEncoder(OpusEncoder* encoder, std::size_t lookahead) : encoder_(encoder), lookahead_(lookahead) {}

  std::expected<std::size_t, std::string> encode(std::span<const std::int16_t> frame,
                                                 std::span<std::uint8_t> packet) override {
    // libopus expects samples per channel; with one channel that is the frame's size.
    opus_int32 length = opus_encode(encoder_.get(), frame.data(), static_cast<int>(frame.size()), packet.data(),
                                    static_cast<opus_int32>(packet.size()));
    // Negative lengths are error codes and must be caught before the cast, which would turn them
    // into huge sizes.
    if (length < 0) return std::unexpected(opus_error_debug("opus_encode", length));
    return static_cast<std::size_t>(length);
  }

  std::size_t lookahead() const override { return lookahead_; }

 private:
  std::unique_ptr<OpusEncoder, EncoderDeleter> encoder_;
  std::size_t lookahead_;
};

}  // namespace

std::string opus_error_debug(std::string_view function, int code) {
  return fmt::format("OpusError {{ function: {}, code: {}, message: {} }}", util::debug_str(function), code,
                     util::debug_str(opus_strerror(code)));
}

std::expected<std::unique_ptr<OpusFrameEncoder>, OpusEncoderError> make_libopus_encoder() {
  int error = OPUS_OK;
  OpusEncoder* raw = opus_encoder_create(static_cast<opus_int32>(kOpusSampleRate), 1, OPUS_APPLICATION_VOIP, &error);
  if (raw == nullptr || error != OPUS_OK) {
    if (raw != nullptr) opus_encoder_destroy(raw);
    return std::unexpected(
        OpusEncoderError{OpusEncoderError::Step::Create, opus_error_debug("opus_encoder_create", error)});
  }
  // From here on an early return destroys the encoder.
  std::unique_ptr<OpusEncoder, EncoderDeleter> owned(raw);
  if (int result = opus_encoder_ctl(raw, OPUS_SET_BITRATE(kOpusBitrate)); result != OPUS_OK) {
    return std::unexpected(
        OpusEncoderError{OpusEncoderError::Step::SetBitrate, opus_error_debug("opus_encoder_ctl", result)});
  }
  // The lookahead is counted in samples at the encoder's own rate. A failed query is reported
  // under the Create step.
  opus_int32 lookahead = 0;
  if (int result = opus_encoder_ctl(raw, OPUS_GET_LOOKAHEAD(&lookahead)); result != OPUS_OK) {
    return std::unexpected(
        OpusEncoderError{OpusEncoderError::Step::Create, opus_error_debug("opus_encoder_ctl", result)});
  }
  // Ownership passes to the LibopusEncoder, whose deleter destroys the encoder later.
  return std::make_unique<LibopusEncoder>(owned.release(), static_cast<std::size_t>(lookahead));
}

}  // namespace corva::engine
