#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opusfile.h>

#include "engine/audio_storage.hpp"
#include "engine/audio_storage_test_support.hpp"
#include "engine/ogg_opus_stream.hpp"
#include "util/clock.hpp"

namespace corva::engine {
namespace {

using testing::read_bytes;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

struct Page {
  int version, bos, eos, continued;
  std::int64_t granule;
  int serial;
  long sequence;
  Bytes header, body;
  bool crc_ok;
};

// Splits a stream into pages with libogg's reader, which drops any page whose CRC is wrong;
// each CRC is also recomputed by libogg on a copy and compared with the stored one.
std::vector<Page> ogg_pages(const Bytes& stream, std::size_t* bytes_in_pages) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
  std::memcpy(buffer, stream.data(), stream.size());
  ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
  std::vector<Page> pages;
  *bytes_in_pages = 0;
  ogg_page page;
  int result;
  while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
    if (result < 0) continue;  // lost sync: a bad page
    Page p{ogg_page_version(&page), ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0, ogg_page_continued(&page) != 0,
           ogg_page_granulepos(&page), ogg_page_serialno(&page), ogg_page_pageno(&page),
           Bytes(page.header, page.header + page.header_len), Bytes(page.body, page.body + page.body_len), false};
    Bytes header_copy = p.header, body_copy = p.body;
    ogg_page copy{header_copy.data(), static_cast<long>(header_copy.size()), body_copy.data(),
                  static_cast<long>(body_copy.size())};
    std::memset(header_copy.data() + 22, 0, 4);
    ogg_page_checksum_set(&copy);
    p.crc_ok = std::memcmp(header_copy.data() + 22, p.header.data() + 22, 4) == 0;
    *bytes_in_pages += p.header.size() + p.body.size();
    pages.push_back(std::move(p));
  }
  ogg_sync_clear(&sync);
  return pages;
}

Bytes expected_lacing(std::size_t length) {
  Bytes lacing(length / 255, 255);
  lacing.push_back(static_cast<std::uint8_t>(length % 255));
  return lacing;
}

class ScriptedEncoder final : public OpusFrameEncoder {
 public:
  explicit ScriptedEncoder(std::vector<std::size_t> lengths) : lengths_(std::move(lengths)) {}
  std::expected<std::size_t, std::string> encode(std::span<const std::int16_t> frame,
                                                 std::span<std::uint8_t> packet) override {
    frames.emplace_back(frame.begin(), frame.end());
    const std::size_t length = lengths_[(frames.size() - 1) % lengths_.size()];
    std::fill_n(packet.begin(), length, static_cast<std::uint8_t>(frames.size()));
    return length;
  }
  std::vector<std::vector<std::int16_t>> frames;

 private:
  std::vector<std::size_t> lengths_;
};

TEST(OggOpus, HeaderPacketsAreExact) {
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0, 0, 0x80, 0x3E, 0, 0, 0, 0, 0};
  EXPECT_EQ(opus_identification_header(16000), head);
  const Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 7, 0, 0, 0, 'C', 'o', 'r', 'v', 'a', 'n', 'e', 0, 0, 0, 0};
  EXPECT_EQ(opus_comment_header(), tags);
}

TEST(OggOpus, FramesArePaddedAndPagesLacedPerPacket) {
  // Packet lengths around the lacing boundaries: a multiple of 255 needs a closing 0.
  ScriptedEncoder encoder({510, 4000, 1});
  std::vector<std::int16_t> pcm(641);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i + 1);
  auto stream = build_ogg_opus_stream(pcm, 16000, encoder);
  ASSERT_TRUE(stream);

  ASSERT_EQ(encoder.frames.size(), 3u);
  EXPECT_EQ(encoder.frames[2][0], 641);
  EXPECT_TRUE(std::all_of(encoder.frames[2].begin() + 1, encoder.frames[2].end(), [](auto s) { return s == 0; }));
  EXPECT_EQ(encoder.frames[1][319], 640);

  std::size_t in_pages = 0;
  auto pages = ogg_pages(*stream, &in_pages);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(in_pages, stream->size());
  const std::size_t lengths[] = {19, 23, 510, 4000, 1};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& header = pages[i].header;
    EXPECT_EQ(Bytes(header.begin() + 27, header.end()), expected_lacing(lengths[i]));
    EXPECT_EQ(header[26], expected_lacing(lengths[i]).size());
    EXPECT_EQ(pages[i].body.size(), lengths[i]);
    EXPECT_TRUE(pages[i].crc_ok);
  }
}

TEST(OggOpus, FailingEncoderStopsTheStream) {
  class Failing final : public OpusFrameEncoder {
    std::expected<std::size_t, std::string> encode(std::span<const std::int16_t>, std::span<std::uint8_t>) override {
      return std::unexpected(std::string("boom"));
    }
  } encoder;
  auto stream = build_ogg_opus_stream(std::vector<std::int16_t>(5), 16000, encoder);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), "boom");
}

// Writes recordings of several lengths through the archive and checks the file page by page,
// then decodes it with libopusfile.
TEST(OggOpus, ArchivedFilesHaveTheSpecifiedPagesAndDecode) {
  struct Case {
    std::size_t samples;
    int audio_packets;
  };
  for (const Case c : {Case{0, 0}, Case{321, 2}, Case{640, 2}}) {
    SCOPED_TRACE(c.samples);
    TempDir tmp;
    util::ManualClock clock;
    auto storage = AudioStorageManager::create(tmp.path(), clock);
    ASSERT_TRUE(storage);
    AudioData audio{std::vector<float>(c.samples), c.samples / 16, 16000};
    for (std::size_t i = 0; i < c.samples; ++i) audio.samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    auto path = storage->save_audio(audio);
    ASSERT_TRUE(path) << path.error().display();
    ASSERT_EQ(path->extension(), ".opus");
    const Bytes file = read_bytes(*path);

    std::size_t in_pages = 0;
    auto pages = ogg_pages(file, &in_pages);
    EXPECT_EQ(in_pages, file.size());  // every byte belongs to a page whose CRC libogg accepted
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(2 + c.audio_packets));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      const bool last = i + 1 == pages.size();
      EXPECT_TRUE(pages[i].crc_ok);
      EXPECT_EQ(pages[i].version, 0);
      EXPECT_EQ(pages[i].serial, 0);
      EXPECT_EQ(pages[i].sequence, static_cast<long>(i));
      EXPECT_EQ(pages[i].bos, i == 0 ? 1 : 0);
      EXPECT_EQ(pages[i].eos, last ? 1 : 0);
      EXPECT_EQ(pages[i].continued, 0);
      EXPECT_EQ(pages[i].header[5], (i == 0 ? 0x02 : 0) | (last ? 0x04 : 0));
      EXPECT_EQ(pages[i].granule, i < 2 ? 0 : 960 * static_cast<std::int64_t>(i - 1));
      EXPECT_EQ(Bytes(pages[i].header.begin() + 27, pages[i].header.end()), expected_lacing(pages[i].body.size()));
    }
    EXPECT_EQ(pages[0].body, opus_identification_header(16000));
    EXPECT_EQ(pages[1].body, opus_comment_header());

    int error = 0;
    OggOpusFile* decoded = op_open_memory(file.data(), file.size(), &error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(op_channel_count(decoded, -1), 1);
    EXPECT_EQ(op_head(decoded, -1)->input_sample_rate, 16000u);
    EXPECT_EQ(op_pcm_total(decoded, -1), 960 * c.audio_packets);
    std::int64_t total = 0;
    std::vector<opus_int16> pcm(5760);
    int got;
    while ((got = op_read(decoded, pcm.data(), static_cast<int>(pcm.size()), nullptr)) > 0) total += got;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(total, 960 * c.audio_packets);  // 48 kHz samples: 320 per 20 ms frame at 16 kHz
    op_free(decoded);
  }
}

}  // namespace
}  // namespace corva::engine
