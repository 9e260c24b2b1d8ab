/*
 * Builds a complete mono Ogg Opus stream in memory from 16-bit samples. build_ogg_opus_stream
 * writes the identification and comment headers first, then feeds fixed-size frames to the encoder
 * and puts each packet on its own page. The pre-skip in the first header and the granule position
 * of the last page must agree, since together they tell a decoder what to trim. A failure returns
 * an error and no partial stream.
 */
#include "engine/ogg_opus_stream.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/ogg_page_writer.hpp"

namespace corva::engine {
namespace {

void put_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// Low byte first, whatever the machine's byte order: 0x1234 becomes 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> opus_identification_header(std::uint32_t input_sample_rate, std::uint16_t pre_skip) {
  std::vector<std::uint8_t> head;
  put_bytes(head, "OpusHead");
  head.push_back(1);  // version
  head.push_back(1);  // channels
  put_u16(head, pre_skip);
  put_u32(head, input_sample_rate);
  put_u16(head, 0);   // output gain
  head.push_back(0);  // channel mapping family
  return head;
}

std::vector<std::uint8_t> opus_comment_header() {
  std::vector<std::uint8_t> tags;
  put_bytes(tags, "OpusTags");
  // The vendor string has no terminator, so its byte length must precede it.
  put_u32(tags, static_cast<std::uint32_t>(kOpusVendor.size()));
  put_bytes(tags, kOpusVendor);
  put_u32(tags, 0);  // user comments
  return tags;
}

std::expected<std::vector<std::uint8_t>, std::string> build_ogg_opus_stream(std::span<const std::int16_t> pcm,
                                                                            std::uint32_t input_sample_rate,
                                                                            OpusFrameEncoder& encoder) {
  // Nothing to skip in a stream without audio; a pre-skip there would end it before it begins.
  const std::size_t lookahead = pcm.empty() ? 0 : encoder.lookahead();
  // The header field has 16 bits, so a lookahead of 21845 samples (65535) still fits and 21846
  // does not. Checking before the cast prevents silent truncation.
  if (lookahead * kGranulePerInputSample > 0xFFFF) {
    return std::unexpected(fmt::format("encoder lookahead of {} samples does not fit the pre-skip field", lookahead));
  }
  const auto pre_skip = static_cast<std::uint16_t>(lookahead * kGranulePerInputSample);
  OggPageWriter pages(0);
  std::vector<std::uint8_t> out;
  if (auto r = pages.write_page(out, opus_identification_header(input_sample_rate, pre_skip), 0, false); !r) {
    return std::unexpected(r.error());
  }
  // Without audio no further page follows, so this one must carry the end-of-stream flag.
  if (auto r = pages.write_page(out, opus_comment_header(), 0, pcm.empty()); !r) return std::unexpected(r.error());
  if (pcm.empty()) return out;

  // The encoder holds back `lookahead` samples: encode until they are out as well.
  const std::size_t to_encode = pcm.size() + lookahead;
  // For 16000 samples and a lookahead of 104, the pre-skip is 312 and the final granule 48312. The
  // loop encodes 51 frames, whose running count would reach 48960; the smaller value cuts off the
  // padding.
  const auto final_granule =
      static_cast<std::int64_t>(pre_skip) + kGranulePerInputSample * static_cast<std::int64_t>(pcm.size());
  std::array<std::int16_t, kOpusFrameSamples> frame{};
  std::vector<std::uint8_t> packet(kOpusMaxPacketBytes);
  std::int64_t granule = 0;
  for (std::size_t start = 0; start < to_encode; start += kOpusFrameSamples) {
    // Once start is past the recording, the frame is pure silence that pushes out the held-back
    // samples. subspan must not be called with an offset beyond the end.
    const auto rest = start < pcm.size() ? pcm.subspan(start) : std::span<const std::int16_t>{};
    const std::size_t count = std::min(kOpusFrameSamples, rest.size());
    // The frame buffer is reused, so the tail is zeroed to keep samples of the previous frame out
    // of a short one.
    std::fill(std::copy_n(rest.begin(), count, frame.begin()), frame.end(), std::int16_t{0});
    auto length = encoder.encode(frame, packet);
    if (!length) return std::unexpected(length.error());
    granule += kGranulePerPacket;
    const bool last = start + kOpusFrameSamples >= to_encode;
    if (auto r = pages.write_page(out, std::span(packet).first(*length), last ? final_granule : granule, last); !r) {
      return std::unexpected(r.error());
    }
  }
  return out;
}

}  // namespace corva::engine
