#pragma once
// Ogg pages (RFC 3533) through libogg, one packet per page: libogg keeps the page sequence
// numbers, sets the beginning-of-stream flag on the first page and the end-of-stream flag on
// the page of the packet marked last, writes the lacing values and the CRC.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <ogg/ogg.h>

namespace corva::engine {

class OggPageWriter {
 public:
  explicit OggPageWriter(int serial = 0);
  ~OggPageWriter();
  OggPageWriter(const OggPageWriter&) = delete;
  OggPageWriter& operator=(const OggPageWriter&) = delete;

  // Appends one complete page that carries `packet` alone (at most 255 lacing values) with the
  // given granule position; `end_of_stream` marks the stream's last page.
  [[nodiscard]] std::expected<void, std::string> write_page(std::vector<std::uint8_t>& out,
                                                            std::span<const std::uint8_t> packet, std::int64_t granule,
                                                            bool end_of_stream);

 private:
  ogg_stream_state stream_{};
  std::int64_t packet_number_ = 0;
};

}  // namespace corva::engine
