#pragma once
// Opus frame encoding behind a small interface, so the archive's fallback can be exercised
// with an encoder that fails.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace corva::engine {

inline constexpr std::uint32_t kOpusSampleRate = 16000;
inline constexpr int kOpusBitrate = 24000;
inline constexpr std::size_t kOpusFrameSamples = 320;  // 20 ms at 16 kHz
inline constexpr std::size_t kOpusMaxPacketBytes = 4000;

// Errors carry the codec's error in debug form, e.g.
// OpusError { function: "opus_encode", code: -1, message: "invalid argument" }.
class OpusFrameEncoder {
 public:
  virtual ~OpusFrameEncoder() = default;
  // Encodes one frame of kOpusFrameSamples samples into `packet`; returns the packet length.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> encode(std::span<const std::int16_t> frame,
                                                                       std::span<std::uint8_t> packet) = 0;
  // How many samples (at 16 kHz) the decoded audio lags the input: the decoder drops that many
  // at the start, and the encoder needs that many more input samples to deliver the last ones.
  virtual std::size_t lookahead() const = 0;
};

struct OpusEncoderError {
  enum class Step { Create, SetBitrate } step;
  std::string codec_error;  // debug form
};

// libopus: 16 kHz, mono, VoIP application, 24000 bit/s, every other setting at its default.
// The lookahead is the encoder's OPUS_GET_LOOKAHEAD.
[[nodiscard]] std::expected<std::unique_ptr<OpusFrameEncoder>, OpusEncoderError> make_libopus_encoder();

// The codec's error code in debug form.
std::string opus_error_debug(std::string_view function, int code);

}  // namespace corva::engine
