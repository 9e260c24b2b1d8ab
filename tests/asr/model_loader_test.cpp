/*
 * Runs the loader over one small generated model, first intact and then with damage at known
 * offsets, and checks which copies load and what error the others give. The model is built in
 * memory once and shared, along with the offsets of its tensor records, so a test that changes
 * bytes works on its own copy. The parsing tests hand those bytes straight to the loader. The
 * tests of file handling go through a path on disk instead, since missing files, folders, empty
 * files and FIFOs exist only there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "asr/model/model.hpp"
#include "asr/speech_engine.hpp"
#include "test_models.hpp"

namespace corva::asr {
namespace {

using testing::model_bytes;
using testing::ModelBytes;
using testing::small_spec;

// Built on the first call and shared by the tests after that. It is const because the record
// offsets hold only for these exact bytes.
const ModelBytes& good_model() {
  static const ModelBytes m = model_bytes(small_spec());
  return m;
}

// The span covers exactly the string's length, so a test truncates the "file" simply by shortening
// the string.
std::expected<WhisperModel, std::string> load(const std::string& bytes) {
  return load_model_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Overwrites four bytes in host byte order. memcpy is used because `at` may be unaligned, and
// nothing checks the bounds: `at + 4` must not exceed the size.
void put_i32(std::string& bytes, std::size_t at, std::int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// Throws on an unknown name, so a misspelt tensor stops the test instead of damaging some other
// place. The returned offsets fit any copy of the good bytes that still has its original layout up
// to that point.
const TensorRecordOffset& record(const std::string& name) {
  for (const auto& r : good_model().records) {
    if (r.name == name) return r;
  }
  throw std::runtime_error("no record " + name);
}

TEST(ModelLoader, LoadsTheWrittenModel) {
  auto m = load(good_model().bytes);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->hparams.n_audio_state, 64);
  EXPECT_EQ(m->weight_type, GgmlType::F16);
  EXPECT_EQ(m->encoder_layers.size(), 2u);
  EXPECT_EQ(m->decoder_layers.size(), 2u);
  EXPECT_EQ(m->token_embedding.rows, 51865);
  // A row of conv1 holds one whole kernel: 3 positions times 80 mel channels, 240 values.
  EXPECT_EQ(m->conv1.cols, 3 * 80);
  EXPECT_EQ(m->vocab.id_to_token.size(), 51865u);
  // 11 tensors outside the layers, 15 for each of the two encoder layers and 24 for each of the
  // two decoder layers: 89 in all.
  EXPECT_EQ(good_model().records.size(), 11u + 15 * 2 + 24 * 2);
}

TEST(ModelLoader, RefusesBadFilesWithAClearReason) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  // Twelve 4-byte fields, the magic first and the weight type last at byte 44. The mel block
  // follows at 48: two counts, then 80 * 201 floats (64320 bytes). The vocabulary count therefore
  // sits at 48 + 8 + 64320 = 64376, and the length of its first entry at 64380.
  constexpr std::size_t header = 4 * 12;
  // A tensor record starts with its dimension count, then the name length at +4, the type at +8
  // and the first dimension at +12. The name ends right before the data, so `data - 1` is its last
  // letter. "decoder.ln.bias" is the last record of the file: cutting at its start makes it
  // missing, appending its bytes again makes it a duplicate, and dropping three bytes from the end
  // truncates it. A case that moves or adds records must keep this in mind.
  const std::vector<Case> cases = {
      {"bad magic", [](std::string& b) { b[0] = 'x'; }, "not a GGML Whisper model"},
      {"short header", [](std::string& b) { b.resize(20); }, "truncated header"},
      {"absurd width", [](std::string& b) { put_i32(b, 12, 100000); }, "bad model width"},
      {"heads not dividing", [](std::string& b) { put_i32(b, 16, 5); }, "bad head count"},
      {"tiny vocabulary", [](std::string& b) { put_i32(b, 4, 1000); }, "unsupported vocabulary size"},
      {"no audio context", [](std::string& b) { put_i32(b, 8, 0); }, "bad audio context"},
      {"K-quant", [](std::string& b) { put_i32(b, 44, 2012); }, "unsupported K-quant"},
      {"unknown ftype", [](std::string& b) { put_i32(b, 44, 5); }, "unsupported weight type"},
      {"mel block mismatch", [](std::string& b) { put_i32(b, header, 81); }, "bad mel filter block"},
      {"truncated filters", [](std::string& b) { b.resize(header + 100); }, "truncated mel filters"},
      {"truncated vocabulary", [](std::string& b) { b.resize(header + 8 + 80 * 201 * 4 + 1000); },
       "truncated vocabulary"},
      {"huge vocabulary entry", [](std::string& b) { put_i32(b, header + 8 + 80 * 201 * 4 + 4, 1 << 30); },
       "truncated vocabulary entry 0"},
      {"unknown tensor", [](std::string& b) { b[record("decoder.ln.bias").data - 1] = 'z'; },
       "unknown tensor 'decoder.ln.biaz'"},
      {"wrong shape", [](std::string& b) { put_i32(b, record("encoder.ln_post.weight").record + 12, 65); },
       "tensor 'encoder.ln_post.weight' has shape"},
      {"wrong type", [](std::string& b) { put_i32(b, record("decoder.token_embedding.weight").record + 8, 0); },
       "tensor 'decoder.token_embedding.weight' has type f32, expected f16"},
      {"bad dimension count", [](std::string& b) { put_i32(b, record("decoder.ln.weight").record, 7); },
       "bad tensor dimension count 7"},
      {"truncated data", [](std::string& b) { b.resize(b.size() - 3); }, "tensor 'decoder.ln.bias' is truncated"},
      {"missing tensor", [](std::string& b) { b.resize(record("decoder.ln.bias").record); },
       "missing tensor 'decoder.ln.bias'"},
      {"duplicate tensor", [](std::string& b) { b += b.substr(record("decoder.ln.bias").record); },
       "tensor 'decoder.ln.bias' appears twice"},
      {"trailing bytes", [](std::string& b) { b += "xy"; }, "truncated tensor header"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage never adds up and each error has a single cause.
    std::string bytes = good_model().bytes;
    c.damage(bytes);
    auto m = load(bytes);
    ASSERT_FALSE(m) << c.what;
    // Only a part of the message has to match, because some messages go on with details such as
    // the actual shape.
    EXPECT_NE(m.error().find(c.reason), std::string::npos) << c.what << ": " << m.error();
  }
}

// These failures must come back as error values with distinct messages, so that a user can tell a
// wrong path from a wrong file.
TEST(ModelLoader, EngineReportsFileErrors) {
  auto engine = make_whisper_engine();
  const auto dir = testing::temp_dir();
  auto missing = engine->load((dir / "no_such_model.bin").string(), ContextParams{});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
  // A folder can be opened for reading on POSIX systems, so a successful open alone does not prove
  // that there is a file to load.
  auto folder = engine->load(dir.string(), ContextParams{});
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("is not a regular file"), std::string::npos);
  auto empty = engine->load(testing::write_temp_file("empty.bin", ""), ContextParams{});
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("is empty"), std::string::npos);
  auto text = engine->load(testing::write_temp_file("text.bin", "just some text, not a model"), ContextParams{});
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("not a GGML Whisper model"), std::string::npos);
}

// A FIFO would block a plain open until a writer comes; the loader refuses it at once.
TEST(ModelLoader, RefusesAFifoWithoutWaitingForAWriter) {
  const auto path = testing::temp_dir() / "model.fifo";
  // mkfifo fails if the path exists, for instance after an interrupted run.
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Loading runs on its own thread so that a blocked open shows up as a timeout here rather than
  // hanging the test program.
  auto loading = std::async(std::launch::async, [&] { return load_model(path.string()); });
  // Twenty seconds is only the upper limit: the wait ends as soon as the loader returns.
  if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // O_NONBLOCK keeps this open from blocking in its turn: without a reader on the FIFO it fails
    // at once.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ADD_FAILURE() << "loading a FIFO blocked";
    loading.wait();
    ::close(writer);
  }
  auto model = loading.get();
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(), fmt::format("'{}' is not a regular file", path.string()));
  std::filesystem::remove(path);
}

TEST(ModelLoader, EngineRecordsContextParameters) {
  auto engine = make_whisper_engine();
  ContextParams params;
  // Differs from use_gpu, which is left at its default and expected true below, so the test sees
  // both a changed and an untouched parameter come through.
  params.flash_attn = false;
  auto ctx = engine->load(testing::model_path(small_spec()), params);
  ASSERT_TRUE(ctx) << ctx.error();
  const ModelInfo& info = (*ctx)->info();
  EXPECT_FALSE(info.flash_attn);
  EXPECT_TRUE(info.use_gpu);
  EXPECT_EQ(info.type, "unknown");
  EXPECT_EQ(info.weight_type, "f16");
  EXPECT_TRUE(info.multilingual);
  // The file on disk and good_model() are made from the same spec, so their sizes must agree.
  EXPECT_EQ(info.file_bytes, good_model().bytes.size());
}

// Truncated and bit-flipped files load or fail, but never crash or read outside the file
// (the sanitizer build checks the reads).
TEST(ModelLoader, FuzzedFilesNeverCrash) {
  const std::string& good = good_model().bytes;
  std::mt19937 rng(11);
  std::vector<std::size_t> cuts;
  // 29 cuts at 0, 7, ... 196, which cover the 48-byte header and the start of the mel block. With
  // the 25 random ones that makes 54.
  for (std::size_t at = 0; at < 200; at += 7) cuts.push_back(at);
  for (int i = 0; i < 25; ++i) cuts.push_back(std::uniform_int_distribution<std::size_t>(0, good.size() - 1)(rng));
  for (const auto& r : good_model().records) {
    // Tested before each addition, so the list ends at 71 cuts: 17 records are cut five bytes in,
    // in the middle of the name length.
    if (cuts.size() > 70) break;
    cuts.push_back(r.record + 5);
  }
  for (std::size_t cut : cuts) {
    auto m = load(good.substr(0, cut));
    // The largest cut is size - 1, so at least one byte is always missing and no cut may load.
    EXPECT_FALSE(m) << "cut at " << cut;
  }
  // Flips in the header and tensor headers, where they matter most, and anywhere.
  std::vector<std::size_t> positions;
  for (std::size_t at = 0; at < 48; ++at) positions.push_back(at);
  for (const auto& r : good_model().records) {
    // Stops at 81 positions: the 48 header bytes and one random byte in the headers of 33 records,
    // anywhere from the dimension count to the end of the name.
    if (positions.size() > 80) break;
    positions.push_back(r.record + std::uniform_int_distribution<std::size_t>(0, r.data - r.record - 1)(rng));
  }
  for (int i = 0; i < 15; ++i) positions.push_back(std::uniform_int_distribution<std::size_t>(0, good.size() - 1)(rng));
  for (std::size_t at : positions) {
    std::string bytes = good;
    // Flips exactly one of the byte's eight bits.
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(rng)));
    auto m = load(bytes);
    // A flip may go unnoticed, in a weight value for example, so success is allowed. A model that
    // does load must still have a vocabulary of a supported size.
    if (m) {
      EXPECT_GE(m->hparams.n_vocab, 51864);
    }
  }
}

}  // namespace
}  // namespace corva::asr
