/*
 * Builds a model file from a ModelSpec: header fields, mel filters, vocabulary strings, then the
 * encoder and decoder tensors. write_model_file opens the file and passes the stream to
 * write_model, which sends everything through one Writer. The Writer counts its bytes and owns the
 * random generator, so the order of calls fixes both the recorded offsets and the values each
 * tensor gets. The layer helpers add the tensors of one layer part under a name prefix. Stream
 * errors are not tested on the way; write_model_file checks once at the end.
 */
#include "model_writer/model_writer.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "asr/model/weight_type.hpp"

namespace corva::asr {
namespace {

// A xorshift generator: the same seed gives the same sequence, so a model can be written again
// with equal weights.
class Random {
 public:
  // Xorshift never leaves the state 0; the added constant keeps seed 0 from starting there.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 0x1234567ull) {}
  // Uniform in [-1, 1).
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The top 24 bits fit a float exactly. They run from 0 to 16777215, and dividing by 8388608
    // gives [0, 2) before the shift, so 8388608 itself becomes 0.0.
    return static_cast<float>(state_ >> 40) / static_cast<float>(1ull << 23) - 1.0f;
  }

 private:
  std::uint64_t state_;
};

// Ignores the version part, so 2002 gives Q4_0. Type 1 takes the default, F16.
GgmlType weight_type_for(int ftype) {
  switch (ftype % 1000) {
    case 0: return GgmlType::F32;
    case 2: return GgmlType::Q4_0;
    case 3: return GgmlType::Q4_1;
    case 7: return GgmlType::Q8_0;
    case 8: return GgmlType::Q5_0;
    case 9: return GgmlType::Q5_1;
    default: return GgmlType::F16;
  }
}

class Writer {
 public:
  Writer(std::ostream& out, const ModelSpec& spec) : out_(out), random_(spec.seed) {}

  void i32(std::int32_t v) { bytes(&v, 4); }
  void bytes(const void* p, std::size_t n) {
    out_.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    // Offsets count from the first byte this Writer wrote, not from the start of the stream.
    offset_ += n;
  }

  // One tensor of ne (fastest first) with values uniform in center ± spread.
  void tensor(const std::string& name, std::vector<std::int64_t> ne, GgmlType type, float spread, float center = 0.0f) {
    TensorRecordOffset record{name, offset_, 0};
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(static_cast<std::int32_t>(type));
    std::int64_t rows = 1;
    for (std::size_t i = 0; i < ne.size(); ++i) {
      i32(static_cast<std::int32_t>(ne[i]));
      // Multiplies all dimensions but the first: {3, 80, 384} gives 30720 rows of 3 values.
      if (i > 0) rows *= ne[i];
    }
    bytes(name.data(), name.size());
    record.data = offset_;
    std::vector<float> row(static_cast<std::size_t>(ne[0]));
    std::vector<std::byte> packed(row_bytes(type, ne[0]));
    for (std::int64_t r = 0; r < rows; ++r) {
      // One draw per value whatever the type, so models that differ only in ftype start from the
      // same floats before quantize_row packs them.
      for (float& v : row) v = center + spread * random_.next();
      quantize_row(type, row.data(), packed.data(), ne[0]);
      bytes(packed.data(), packed.size());
    }
    records_.push_back(std::move(record));
  }

  // Moves the list out of the Writer, so call it after the last tensor.
  std::vector<TensorRecordOffset> take_records() { return std::move(records_); }
  Random& random() { return random_; }

 private:
  std::ostream& out_;
  Random random_;
  std::size_t offset_ = 0;
  std::vector<TensorRecordOffset> records_;
};

// Triangular filters on the mel scale, area-normalised.
std::vector<float> mel_filters(int n_mels) {
  constexpr int kBins = 201;
  auto hz_to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  auto mel_to_hz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
  // Filter m rises from edge m, peaks at edge m + 1 and ends at edge m + 2, hence two more edges
  // than filters. They are evenly spaced in mel from 0 to 8000 Hz.
  std::vector<double> edges(static_cast<std::size_t>(n_mels) + 2);
  const double top = hz_to_mel(8000.0);
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = mel_to_hz(top * static_cast<double>(i) / (n_mels + 1));
  std::vector<float> f(static_cast<std::size_t>(n_mels) * kBins, 0.0f);
  for (int m = 0; m < n_mels; ++m) {
    const double lo = edges[static_cast<std::size_t>(m)], mid = edges[static_cast<std::size_t>(m) + 1],
                 hi = edges[static_cast<std::size_t>(m) + 2];
    for (int k = 0; k < kBins; ++k) {
      // The 201 bins cover 0 to 8000 Hz in steps of 40 Hz, so bin 25 is 1000 Hz.
      const double hz = 8000.0 * k / (kBins - 1);
      double w = 0.0;
      if (hz > lo && hz <= mid) w = (hz - lo) / (mid - lo);
      if (hz > mid && hz < hi) w = (hi - hz) / (hi - mid);
      // A triangle of height 1 has the area (hi - lo) / 2; the factor 2 / (hi - lo) brings it to
      // 1, so wide filters do not outweigh narrow ones.
      f[static_cast<std::size_t>(m) * kBins + static_cast<std::size_t>(k)] = static_cast<float>(w * 2.0 / (hi - lo));
    }
  }
  return f;
}

// Scales lie between 0.9 and 1.1 and biases within 0.1 of zero, so the normalised values pass
// nearly unchanged.
void write_layer_norm(Writer& w, const std::string& p, std::int64_t d) {
  w.tensor(p + ".weight", {d}, GgmlType::F32, 0.1f, 1.0f);
  w.tensor(p + ".bias", {d}, GgmlType::F32, 0.1f);
}

void write_attention(Writer& w, const std::string& p, std::int64_t d, GgmlType wt) {
  // Uniform values within ±s have the variance s² / 3, here 1 / d, so a sum over d inputs keeps
  // roughly the variance of its input. For d = 384, s is about 0.088.
  const float s = std::sqrt(3.0f / static_cast<float>(d));
  w.tensor(p + ".query.weight", {d, d}, wt, s);
  w.tensor(p + ".query.bias", {d}, GgmlType::F32, 0.1f);
  // The key has no bias tensor, as in Whisper's attention layers.
  w.tensor(p + ".key.weight", {d, d}, wt, s);
  w.tensor(p + ".value.weight", {d, d}, wt, s);
  w.tensor(p + ".value.bias", {d}, GgmlType::F32, 0.1f);
  w.tensor(p + ".out.weight", {d, d}, wt, s);
  w.tensor(p + ".out.bias", {d}, GgmlType::F32, 0.1f);
}

void write_mlp(Writer& w, const std::string& p, std::int64_t d, GgmlType wt) {
  w.tensor(p + ".mlp.0.weight", {d, 4 * d}, wt, std::sqrt(3.0f / static_cast<float>(d)));
  w.tensor(p + ".mlp.0.bias", {4 * d}, GgmlType::F32, 0.1f);
  // This layer has 4 * d inputs, so its spread is half that of the first: about 0.044 for d = 384.
  w.tensor(p + ".mlp.2.weight", {4 * d, d}, wt, std::sqrt(3.0f / static_cast<float>(4 * d)));
  w.tensor(p + ".mlp.2.bias", {d}, GgmlType::F32, 0.1f);
  write_layer_norm(w, p + ".mlp_ln", d);
}

}  // namespace

// Each size has 64 state values per head, such as 1280 / 20. Fields a branch does not set keep the
// ModelSpec defaults.
std::expected<ModelSpec, std::string> official_spec(const std::string& name) {
  ModelSpec s;
  if (name == "tiny") {
    s.n_state = 384, s.n_head = 6, s.n_audio_layer = 4, s.n_text_layer = 4;
  } else if (name == "base") {
    s.n_state = 512, s.n_head = 8, s.n_audio_layer = 6, s.n_text_layer = 6;
  } else if (name == "small") {
    s.n_state = 768, s.n_head = 12, s.n_audio_layer = 12, s.n_text_layer = 12;
  } else if (name == "medium") {
    s.n_state = 1024, s.n_head = 16, s.n_audio_layer = 24, s.n_text_layer = 24;
  } else if (name == "large-v3-turbo") {
    s.n_state = 1280, s.n_head = 20, s.n_audio_layer = 32, s.n_text_layer = 4, s.n_mels = 128, s.n_vocab = 51866;
  } else {
    return std::unexpected(fmt::format("unknown model size '{}'", name));
  }
  return s;
}

std::vector<std::string> byte_level_vocabulary(int count) {
  static constexpr std::string_view kWords[] = {
      "the",   "be",   "to",   "of",   "and",  "a",     "in",    "that",   "have",  "I",      "it",    "for",   "not",
      "on",    "with", "he",   "as",   "you",  "do",    "at",    "this",   "but",   "his",    "by",    "from",  "they",
      "we",    "say",  "her",  "she",  "or",   "an",    "will",  "my",     "one",   "all",    "would", "there", "their",
      "what",  "so",   "up",   "out",  "if",   "about", "who",   "get",    "which", "go",     "me",    "hello", "world",
      "is",    "are",  "was",  "were", "don",  "can",   "time",  "people", "year",  "good",   "new",   "first", "day",
      "thing", "man",  "work", "life", "know", "take",  "see",   "come",   "think", "look",   "want",  "give",  "use",
      "find",  "tell", "ask",  "seem", "feel", "try",   "leave", "call",   "text",  "speech", "model", "test",  "ing",
      "ed",    "er",   "ly",   "tion", "es",   "re",    "th",    "he",
  };
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](std::string s) {
    // Drops repeats as well as anything past count: "he" is listed twice, "a" is already there as
    // a single byte, and "I" equals its capitalised form.
    if (static_cast<int>(out.size()) < count && seen.insert(s).second) out.push_back(std::move(s));
  };
  for (int b = 0; b < 256; ++b) add(std::string(1, static_cast<char>(b)));
  for (std::string_view c : {"'s", "'t", "'re", "'ve", "'m", "'ll", "'d", "  ", "   ", "    ", "\n\n", " -", " '"}) {
    add(std::string(c));
  }
  for (std::string_view word : kWords) {
    std::string w(word), cap(word);
    cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
    for (const std::string& s : {w, cap}) {
      add(s);
      add(" " + s);
    }
  }
  for (int n = 0; n < 1000; ++n) {
    add(std::to_string(n));
    add(fmt::format(" {}", n));
  }
  // Letter pairs, then triples, with and without a leading space.
  for (int len = 2; static_cast<int>(out.size()) < count && len <= 4; ++len) {
    std::string s(static_cast<std::size_t>(len), 'a');
    for (;;) {
      add(s);
      add(" " + s);
      if (static_cast<int>(out.size()) >= count) break;
      // Counts up from the last letter with a carry: "az" becomes "ba". After "zz" all letters
      // have wrapped, i is -1 and the next length begins.
      int i = len - 1;
      while (i >= 0 && s[static_cast<std::size_t>(i)] == 'z') s[static_cast<std::size_t>(i--)] = 'a';
      if (i < 0) break;
      ++s[static_cast<std::size_t>(i)];
    }
  }
  return out;
}

std::vector<TensorRecordOffset> write_model(std::ostream& out, const ModelSpec& spec) {
  Writer w(out, spec);
  const std::int64_t d = spec.n_state;
  const GgmlType wt = weight_type_for(spec.ftype);
  // Convolution rows hold 3 values, too few for a quantised block of 32, so quantised models store
  // these weights as F16.
  const GgmlType conv = spec.ftype % 1000 == 0 ? GgmlType::F32 : GgmlType::F16;
  // The order of the fields is fixed by the format. State and heads appear twice because encoder
  // and decoder have their own fields, and ftype keeps its version part.
  for (std::int32_t v : {0x67676d6c, spec.n_vocab, spec.n_audio_ctx, spec.n_state, spec.n_head, spec.n_audio_layer,
                         spec.n_text_ctx, spec.n_state, spec.n_head, spec.n_text_layer, spec.n_mels, spec.ftype}) {
    w.i32(v);
  }
  const std::vector<float> filters = mel_filters(spec.n_mels);
  w.i32(spec.n_mels);
  w.i32(201);
  w.bytes(filters.data(), filters.size() * sizeof(float));

  // Fewer strings than token ids are normal: with 51865 ids and 50257 strings, 1608 ids have no
  // stored text.
  const int count = spec.vocab_count > 0 ? spec.vocab_count : (spec.n_vocab == 51864 ? 50256 : 50257);
  const std::vector<std::string> vocab =
      spec.says.empty() ? byte_level_vocabulary(count) : std::vector<std::string>(static_cast<std::size_t>(count), spec.says);
  w.i32(static_cast<std::int32_t>(vocab.size()));
  for (const std::string& s : vocab) {
    w.i32(static_cast<std::int32_t>(s.size()));
    w.bytes(s.data(), s.size());
  }

  w.tensor("encoder.positional_embedding", {d, spec.n_audio_ctx}, GgmlType::F32, 0.5f);
  // Each output sums 3 × n_mels inputs, so that product takes the place of d in the spread: about
  // 0.11 for 80 mels.
  w.tensor("encoder.conv1.weight", {3, spec.n_mels, d}, conv, std::sqrt(3.0f / (3.0f * spec.n_mels)));
  w.tensor("encoder.conv1.bias", {1, d}, GgmlType::F32, 0.1f);
  w.tensor("encoder.conv2.weight", {3, d, d}, conv, std::sqrt(3.0f / (3.0f * static_cast<float>(d))));
  w.tensor("encoder.conv2.bias", {1, d}, GgmlType::F32, 0.1f);
  for (int i = 0; i < spec.n_audio_layer; ++i) {
    const std::string p = fmt::format("encoder.blocks.{}", i);
    write_attention(w, p + ".attn", d, wt);
    write_layer_norm(w, p + ".attn_ln", d);
    write_mlp(w, p, d, wt);
  }
  write_layer_norm(w, "encoder.ln_post", d);
  w.tensor("decoder.positional_embedding", {d, spec.n_text_ctx}, GgmlType::F32, 0.5f);
  // One row for each of the n_vocab ids, including those without a stored string.
  w.tensor("decoder.token_embedding.weight", {d, spec.n_vocab}, wt, spec.embedding_scale);
  for (int i = 0; i < spec.n_text_layer; ++i) {
    const std::string p = fmt::format("decoder.blocks.{}", i);
    write_attention(w, p + ".attn", d, wt);
    write_layer_norm(w, p + ".attn_ln", d);
    write_attention(w, p + ".cross_attn", d, wt);
    write_layer_norm(w, p + ".cross_attn_ln", d);
    write_mlp(w, p, d, wt);
  }
  write_layer_norm(w, "decoder.ln", d);
  return w.take_records();
}

std::expected<void, std::string> write_model_file(const std::string& path, const ModelSpec& spec) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(fmt::format("cannot create '{}'", path));
  write_model(out, spec);
  // Pushes out buffered data first, so that a late error, such as a full disk, shows in the check
  // below.
  out.flush();
  if (!out) return std::unexpected(fmt::format("cannot write '{}'", path));
  return {};
}

}  // namespace corva::asr
