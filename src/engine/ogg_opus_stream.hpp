#pragma once
// A whole Ogg Opus stream (RFC 7845) in memory: the identification header page, the comment
// header page, then one page per 20 ms Opus packet, serial number 0.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "engine/opus_frame_encoder.hpp"

namespace corva::engine {

inline constexpr std::string_view kOpusVendor = "Corvane";
// Granule positions count 48 kHz samples: 960 per 20 ms packet, 3 per 16 kHz input sample.
inline constexpr std::int64_t kGranulePerPacket = 960;
inline constexpr std::int64_t kGranulePerInputSample = 3;

// "OpusHead": version 1, one channel, the pre-skip (48 kHz samples), the input rate, gain 0,
// mapping family 0.
std::vector<std::uint8_t> opus_identification_header(std::uint32_t input_sample_rate, std::uint16_t pre_skip);
// "OpusTags" with the vendor string and no user comments.
std::vector<std::uint8_t> opus_comment_header();

// Encodes `pcm` in frames of 320 samples and returns the stream's bytes. The pre-skip is the
// encoder's lookahead; frames go on (padded with zeros) until the lookahead is covered too, and
// the last page's granule position is pre-skip + 3 x the samples, so a decoder trims both ends
// and returns exactly the recorded audio. The error is the codec's error in debug form.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> build_ogg_opus_stream(
    std::span<const std::int16_t> pcm, std::uint32_t input_sample_rate, OpusFrameEncoder& encoder);

}  // namespace corva::engine
