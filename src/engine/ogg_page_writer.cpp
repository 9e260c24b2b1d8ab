#include "engine/ogg_page_writer.hpp"

#include <fmt/format.h>

namespace corva::engine {
namespace {

// One page holds at most 255 lacing values of 255 bytes; a packet of exactly that many bytes
// needs a 256th (zero) value.
constexpr std::size_t kMaxPacketOnOnePage = 255 * 255 - 1;

void append(std::vector<std::uint8_t>& out, const unsigned char* data, long size) {
  out.insert(out.end(), data, data + size);
}

}  // namespace

OggPageWriter::OggPageWriter(int serial) { ogg_stream_init(&stream_, serial); }

OggPageWriter::~OggPageWriter() { ogg_stream_clear(&stream_); }

std::expected<void, std::string> OggPageWriter::write_page(std::vector<std::uint8_t>& out,
                                                           std::span<const std::uint8_t> packet, std::int64_t granule,
                                                           bool end_of_stream) {
  if (packet.size() > kMaxPacketOnOnePage) {
    return std::unexpected(fmt::format("packet of {} bytes does not fit on one Ogg page", packet.size()));
  }
  ogg_packet op{};
  // libogg copies the packet; it never writes through this pointer.
  op.packet = const_cast<unsigned char*>(packet.data());
  op.bytes = static_cast<long>(packet.size());
  op.b_o_s = packet_number_ == 0 ? 1 : 0;
  op.e_o_s = end_of_stream ? 1 : 0;
  op.granulepos = granule;
  op.packetno = packet_number_++;
  if (ogg_stream_packetin(&stream_, &op) != 0) return std::unexpected(std::string("libogg refused the packet"));

  ogg_page page{};
  if (ogg_stream_flush(&stream_, &page) == 0) return std::unexpected(std::string("libogg produced no page"));
  append(out, page.header, page.header_len);
  append(out, page.body, page.body_len);
  if (ogg_stream_flush(&stream_, &page) != 0) {
    return std::unexpected(std::string("libogg split the packet over several pages"));
  }
  return {};
}

}  // namespace corva::engine
