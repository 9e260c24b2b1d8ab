#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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
    Page p{ogg_page_version(&page),
           ogg_page_bos(&page) != 0,
           ogg_page_eos(&page) != 0,
           ogg_page_continued(&page) != 0,
           ogg_page_granulepos(&page),
           ogg_page_serialno(&page),
           ogg_page_pageno(&page),
           Bytes(page.header, page.header + page.header_len),
           Bytes(page.body, page.body + page.body_len),
           false};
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

// Every sample the decoder gives (48 kHz, mono).
std::vector<opus_int16> decode_all(OggOpusFile* decoded) {
  std::vector<opus_int16> all;
  std::vector<opus_int16> pcm(5760);
  int got;
  while ((got = op_read(decoded, pcm.data(), static_cast<int>(pcm.size()), nullptr)) > 0) {
    all.insert(all.end(), pcm.begin(), pcm.begin() + got);
  }
  EXPECT_EQ(got, 0);
  return all;
}

Bytes expected_lacing(std::size_t length) {
  Bytes lacing(length / 255, 255);
  lacing.push_back(static_cast<std::uint8_t>(length % 255));
  return lacing;
}

class ScriptedEncoder final : public OpusFrameEncoder {
 public:
  explicit ScriptedEncoder(std::vector<std::size_t> lengths, std::size_t lookahead = 0)
      : lengths_(std::move(lengths)), lookahead_(lookahead) {}
  std::expected<std::size_t, std::string> encode(std::span<const std::int16_t> frame,
                                                 std::span<std::uint8_t> packet) override {
    frames.emplace_back(frame.begin(), frame.end());
    const std::size_t length = lengths_[(frames.size() - 1) % lengths_.size()];
    std::fill_n(packet.begin(), length, static_cast<std::uint8_t>(frames.size()));
    return length;
  }
  std::size_t lookahead() const override { return lookahead_; }
  std::vector<std::vector<std::int16_t>> frames;

 private:
  std::vector<std::size_t> lengths_;
  std::size_t lookahead_;
};

// The pre-skip the archive's real encoder asks for, in 48 kHz samples.
std::int64_t libopus_pre_skip() {
  auto encoder = make_libopus_encoder();
  return encoder ? 3 * static_cast<std::int64_t>((*encoder)->lookahead()) : -1;
}

TEST(OggOpus, HeaderPacketsAreExact) {
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0x3E, 0, 0, 0, 0, 0};
  EXPECT_EQ(opus_identification_header(16000, 312), head);
  const Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 7, 0, 0, 0,
                      'C', 'o', 'r', 'v', 'a', 'n', 'e', 0,   0, 0, 0};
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

// The encoder's lookahead becomes the pre-skip; frames of zeros follow until the lookahead is
// encoded too, and the last page's granule marks where the recording ends.
TEST(OggOpus, LookaheadSetsPreSkipExtraFramesAndTheEndGranule) {
  struct Case {
    std::size_t samples, lookahead, frames;
    std::int64_t last_granule;
  };
  const Case cases[] = {
      {641, 0, 3, 3 * 641},         {321, 104, 2, 312 + 3 * 321},
      {536, 104, 2, 1920},                                         // the lookahead ends exactly with the second frame
      {537, 104, 3, 312 + 3 * 537}, {640, 104, 3, 312 + 3 * 640},  // a whole number of frames still needs one more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    ScriptedEncoder encoder({10}, c.lookahead);
    auto stream = build_ogg_opus_stream(std::vector<std::int16_t>(c.samples, 7), 16000, encoder);
    ASSERT_TRUE(stream);
    EXPECT_EQ(encoder.frames.size(), c.frames);
    EXPECT_EQ(encoder.frames.back().back(), 0);
    std::size_t in_pages = 0;
    auto pages = ogg_pages(*stream, &in_pages);
    ASSERT_EQ(pages.size(), 2 + c.frames);
    EXPECT_EQ(pages[0].body, opus_identification_header(16000, static_cast<std::uint16_t>(3 * c.lookahead)));
    for (std::size_t i = 2; i + 1 < pages.size(); ++i) {
      EXPECT_EQ(pages[i].granule, 960 * static_cast<std::int64_t>(i - 1));
    }
    EXPECT_EQ(pages.back().granule, c.last_granule);
    EXPECT_TRUE(pages.back().eos);
  }
}

TEST(OggOpus, FailingEncoderStopsTheStream) {
  class Failing final : public OpusFrameEncoder {
    std::expected<std::size_t, std::string> encode(std::span<const std::int16_t>, std::span<std::uint8_t>) override {
      return std::unexpected(std::string("boom"));
    }
    std::size_t lookahead() const override { return 0; }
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
  const std::int64_t pre_skip = libopus_pre_skip();
  ASSERT_GT(pre_skip, 0);
  for (const Case c : {Case{0, 0}, Case{321, 2}, Case{640, 3}}) {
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
      const std::int64_t granule = i < 2 ? 0 : 960 * static_cast<std::int64_t>(i - 1);
      EXPECT_EQ(pages[i].granule, last && i >= 2 ? pre_skip + 3 * static_cast<std::int64_t>(c.samples) : granule);
      EXPECT_EQ(Bytes(pages[i].header.begin() + 27, pages[i].header.end()), expected_lacing(pages[i].body.size()));
    }
    const std::int64_t stream_pre_skip = c.samples == 0 ? 0 : pre_skip;
    EXPECT_EQ(pages[0].body, opus_identification_header(16000, static_cast<std::uint16_t>(stream_pre_skip)));
    EXPECT_EQ(pages[1].body, opus_comment_header());

    int error = 0;
    OggOpusFile* decoded = op_open_memory(file.data(), file.size(), &error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(op_channel_count(decoded, -1), 1);
    EXPECT_EQ(op_head(decoded, -1)->input_sample_rate, 16000u);
    EXPECT_EQ(op_head(decoded, -1)->pre_skip, stream_pre_skip);
    // Decoders give 48 kHz: exactly 3 samples per recorded one.
    EXPECT_EQ(op_pcm_total(decoded, -1), 3 * static_cast<std::int64_t>(c.samples));
    EXPECT_EQ(decode_all(decoded).size(), 3 * c.samples);
    op_free(decoded);
  }
}

// The recording, decoded and taken back to 16 kHz, lines up with what was recorded: the
// cross-correlation over lags of up to +-10 ms peaks at lag 0, give or take the fraction of a
// 16 kHz sample by which the decoder's 48 kHz output stage is out of phase (the stream without
// a pre-skip peaked 104 samples late).
TEST(OggOpus, DecodedArchiveLinesUpWithTheRecording) {
  TempDir tmp;
  util::ManualClock clock;
  auto storage = AudioStorageManager::create(tmp.path(), clock);
  ASSERT_TRUE(storage);
  constexpr std::size_t kSamples = 16000;  // a whole number of frames
  AudioData audio{std::vector<float>(kSamples), 1000, 16000};
  for (std::size_t i = 0; i < kSamples; ++i) {  // a chirp from 200 Hz to 3.4 kHz
    const double t = static_cast<double>(i) / 16000.0;
    audio.samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (200.0 * t + 1600.0 * t * t)));
  }
  auto path = storage->save_audio(audio);
  ASSERT_TRUE(path) << path.error().display();
  const Bytes file = read_bytes(*path);
  int error = 0;
  OggOpusFile* decoded = op_open_memory(file.data(), file.size(), &error);
  ASSERT_NE(decoded, nullptr) << error;
  const std::vector<opus_int16> pcm48 = decode_all(decoded);
  op_free(decoded);
  ASSERT_EQ(pcm48.size(), 3 * kSamples);

  std::vector<double> pcm16(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) pcm16[i] = (pcm48[3 * i] + pcm48[3 * i + 1] + pcm48[3 * i + 2]) / 3.0;
  constexpr int kMaxLag = 160;
  int best_lag = kMaxLag + 1;
  double best = -1e300;
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    double sum = 0;
    for (int i = kMaxLag; i < static_cast<int>(kSamples) - kMaxLag; ++i) sum += audio.samples[i] * pcm16[i + lag];
    if (sum > best) best = sum, best_lag = lag;
  }
  EXPECT_LE(std::abs(best_lag), 1);
}

}  // namespace
}  // namespace corva::engine
