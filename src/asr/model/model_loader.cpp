// Reads the legacy GGML Whisper container: header, mel filters, vocabulary, then tensor records
// until the end of the file. Every length and shape is checked before it is used.

#include <array>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "asr/model/model.hpp"

namespace corva::asr {
namespace {

// Compared with the first four bytes of the file, read as an integer in the host's byte order.
constexpr std::uint32_t kMagic = 0x67676d6c;
constexpr int kFftBins = 201;

// What the header says a tensor must look like. Extents run from the innermost outwards and unused
// ones are 1, so that shapes compare as whole arrays.
struct TensorSpec {
  std::array<std::int64_t, 4> ne{1, 1, 1, 1};
  GgmlType type = GgmlType::F32;
};

// A tensor found in the file and already checked against its TensorSpec. The data pointer refers
// to the model bytes, so the record owns nothing and is valid only as long as they are.
struct TensorRecord {
  GgmlType type;
  std::array<std::int64_t, 4> ne;
  const std::byte* data;
};

// Forward-only cursor over the model bytes. pos_ stays at or below the size because both reading
// methods check remaining() before they advance, which also keeps the subtraction in remaining()
// from wrapping. A failed read leaves the position where it was, so error messages can report it.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t position() const { return pos_; }

  bool read_i32(std::int32_t& value) {
    if (remaining() < 4) return false;
    // Copied rather than dereferenced: token strings and tensor names have arbitrary lengths, so
    // later integers can lie at unaligned addresses.
    std::memcpy(&value, bytes_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  const std::byte* take(std::size_t n) {
    // Comparing n with what is left, instead of adding it to pos_, cannot overflow for a huge n.
    if (remaining() < n) return nullptr;
    const std::byte* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

// The file-level weight type uses other numbers than the per-tensor GgmlType ids, so a cast would
// be wrong: 8 means Q5_0 here, whose tensor id is 6, while tensor id 8 is Q8_0.
std::optional<GgmlType> weight_type_of_ftype(int base) {
  switch (base) {
    case 0: return GgmlType::F32;
    case 1: return GgmlType::F16;
    case 2: return GgmlType::Q4_0;
    case 3: return GgmlType::Q4_1;
    case 7: return GgmlType::Q8_0;
    case 8: return GgmlType::Q5_0;
    case 9: return GgmlType::Q5_1;
    default: return std::nullopt;
  }
}

// Bounds the header values from which the expected shapes, loop counts and allocation sizes are
// computed. With these limits the products of extents stay far inside 64 bits: the largest matrix,
// 8192 by 32768, has about 268 million elements, and the token embedding about 425 million. ftype
// is checked by parse.
std::expected<void, std::string> check_hparams(const Hparams& h) {
  auto in_range = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  // The special token ids are computed from this size, and that arithmetic holds for these three
  // values.
  if (!in_range(h.n_vocab, 51864, 51866))
    return std::unexpected(fmt::format("unsupported vocabulary size {}", h.n_vocab));
  // Both halves must have the same width, because expected_tensors describes encoder and decoder
  // with a single d.
  if (!in_range(h.n_audio_state, 1, 8192) || h.n_text_state != h.n_audio_state) {
    return std::unexpected(fmt::format("bad model width (audio {}, text {})", h.n_audio_state, h.n_text_state));
  }
  // The range test on each head count comes before its modulo, so a count of zero is refused
  // without dividing by it.
  if (!in_range(h.n_audio_head, 1, 256) || h.n_audio_state % h.n_audio_head != 0 || !in_range(h.n_text_head, 1, 256) ||
      h.n_text_state % h.n_text_head != 0) {
    return std::unexpected(
        fmt::format("bad head count (audio {}, text {}) for width {}", h.n_audio_head, h.n_text_head, h.n_audio_state));
  }
  if (!in_range(h.n_audio_layer, 1, 128) || !in_range(h.n_text_layer, 1, 128)) {
    return std::unexpected(fmt::format("bad layer count (audio {}, text {})", h.n_audio_layer, h.n_text_layer));
  }
  if (!in_range(h.n_audio_ctx, 1, 1500)) return std::unexpected(fmt::format("bad audio context {}", h.n_audio_ctx));
  if (!in_range(h.n_text_ctx, 16, 4096)) return std::unexpected(fmt::format("bad text context {}", h.n_text_ctx));
  if (!in_range(h.n_mels, 1, 512)) return std::unexpected(fmt::format("bad mel band count {}", h.n_mels));
  return {};
}

// Builds the full list of tensors a model with this header must contain, keyed by name. w is the
// type of the matrices and conv that of the two convolution kernels; biases, layer norms and
// positional embeddings are F32 regardless. read_tensors accepts exactly this list, and
// build_weights looks up the same names, so a name changed here must be changed there as well.
std::map<std::string, TensorSpec> expected_tensors(const Hparams& h, GgmlType w, GgmlType conv) {
  const std::int64_t d = h.n_audio_state, T = h.n_audio_ctx, C = h.n_text_ctx, V = h.n_vocab, M = h.n_mels;
  std::map<std::string, TensorSpec> specs;
  auto add = [&](const std::string& name, std::array<std::int64_t, 4> ne, GgmlType type) {
    specs[name] = TensorSpec{ne, type};
  };
  auto vec = [&](const std::string& name, std::int64_t n) { add(name, {n, 1, 1, 1}, GgmlType::F32); };
  // The input size comes first because a stored row holds the inputs of one output. The first MLP
  // matrix at d = 384 is {384, 1536}: 1536 rows of 384.
  auto mat = [&](const std::string& name, std::int64_t in, std::int64_t out) { add(name, {in, out, 1, 1}, w); };
  auto layer_norm = [&](const std::string& p) {
    vec(p + ".weight", d);
    vec(p + ".bias", d);
  };
  // The key projection has no bias, which matches the Attention struct; a file that carries one is
  // refused as having an unknown tensor.
  auto attention = [&](const std::string& p) {
    mat(p + ".query.weight", d, d);
    vec(p + ".query.bias", d);
    mat(p + ".key.weight", d, d);
    mat(p + ".value.weight", d, d);
    vec(p + ".value.bias", d);
    mat(p + ".out.weight", d, d);
    vec(p + ".out.bias", d);
  };
  auto mlp = [&](const std::string& p) {
    mat(p + ".mlp.0.weight", d, 4 * d);
    vec(p + ".mlp.0.bias", 4 * d);
    mat(p + ".mlp.2.weight", 4 * d, d);
    vec(p + ".mlp.2.bias", d);
    layer_norm(p + ".mlp_ln");
  };
  add("encoder.positional_embedding", {d, T, 1, 1}, GgmlType::F32);
  add("encoder.conv1.weight", {3, M, d, 1}, conv);
  // The convolution biases are stored as {1, d} rather than {d, 1}, and the shape comparison is
  // exact. copy_f32 multiplies all the extents, so it still yields d floats.
  add("encoder.conv1.bias", {1, d, 1, 1}, GgmlType::F32);
  add("encoder.conv2.weight", {3, d, d, 1}, conv);
  add("encoder.conv2.bias", {1, d, 1, 1}, GgmlType::F32);
  for (int i = 0; i < h.n_audio_layer; ++i) {
    const std::string p = fmt::format("encoder.blocks.{}", i);
    attention(p + ".attn");
    layer_norm(p + ".attn_ln");
    mlp(p);
  }
  layer_norm("encoder.ln_post");
  add("decoder.positional_embedding", {d, C, 1, 1}, GgmlType::F32);
  mat("decoder.token_embedding.weight", d, V);
  for (int i = 0; i < h.n_text_layer; ++i) {
    const std::string p = fmt::format("decoder.blocks.{}", i);
    attention(p + ".attn");
    layer_norm(p + ".attn_ln");
    attention(p + ".cross_attn");
    layer_norm(p + ".cross_attn_ln");
    mlp(p);
  }
  layer_norm("decoder.ln");
  return specs;
}

std::string shape_text(const std::array<std::int64_t, 4>& ne) {
  return fmt::format("[{}, {}, {}, {}]", ne[0], ne[1], ne[2], ne[3]);
}

// Reads records until the bytes run out and returns them by name. There is no tensor count in the
// file, so leftover bytes are parsed as another record and normally end in an error. Each record
// must match its entry in specs by name, shape and type; the final loop then proves that none is
// absent, so the result holds the same names as specs.
std::expected<std::map<std::string, TensorRecord>, std::string> read_tensors(
    Reader& r, const std::map<std::string, TensorSpec>& specs) {
  std::map<std::string, TensorRecord> tensors;
  while (!r.at_end()) {
    std::int32_t n_dims = 0, name_len = 0, ttype = 0;
    if (!r.read_i32(n_dims) || !r.read_i32(name_len) || !r.read_i32(ttype)) {
      return std::unexpected(fmt::format("truncated tensor header at byte {}", r.position()));
    }
    if (n_dims < 0 || n_dims > 4) return std::unexpected(fmt::format("bad tensor dimension count {}", n_dims));
    if (name_len <= 0 || name_len > 256) return std::unexpected(fmt::format("bad tensor name length {}", name_len));
    // Dimensions the record does not store stay 1, so a one-dimensional bias of 384 becomes {384,
    // 1, 1, 1} and equals its spec.
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    for (int i = 0; i < n_dims; ++i) {
      std::int32_t v = 0;
      if (!r.read_i32(v)) return std::unexpected("truncated tensor shape");
      // Zero and negative extents are stopped before they can reach the size calculation.
      if (v <= 0) return std::unexpected(fmt::format("bad tensor extent {}", v));
      ne[static_cast<std::size_t>(i)] = v;
    }
    const std::byte* name_bytes = r.take(static_cast<std::size_t>(name_len));
    if (!name_bytes) return std::unexpected("truncated tensor name");
    std::string name(reinterpret_cast<const char*>(name_bytes), static_cast<std::size_t>(name_len));
    const auto spec = specs.find(name);
    if (spec == specs.end()) return std::unexpected(fmt::format("unknown tensor '{}'", name));
    if (tensors.contains(name)) return std::unexpected(fmt::format("tensor '{}' appears twice", name));
    // This comparison has to precede the byte count below: from here on the extents are those
    // derived from the bounded header, not arbitrary numbers from the file.
    if (ne != spec->second.ne) {
      return std::unexpected(
          fmt::format("tensor '{}' has shape {}, expected {}", name, shape_text(ne), shape_text(spec->second.ne)));
    }
    const GgmlType type = spec->second.type;
    if (ttype != static_cast<std::int32_t>(type)) {
      return std::unexpected(
          fmt::format("tensor '{}' has type {}, expected {}", name, ggml_type_name(ttype), type_info(type).name));
    }
    // row_bytes divides and drops a remainder, so a partly filled block would make the size too
    // small. A width of 400 with blocks of 32 elements leaves 16 over and is refused.
    if (ne[0] % type_info(type).block_elems != 0) {
      return std::unexpected(
          fmt::format("tensor '{}' rows of {} do not fill whole {} blocks", name, ne[0], type_info(type).name));
    }
    // Rows are packed without padding. A Q4_0 row of 384 elements is 12 blocks of 18 bytes, or 216
    // bytes, times the product of the outer extents.
    const std::size_t bytes = row_bytes(type, ne[0]) * static_cast<std::size_t>(ne[1] * ne[2] * ne[3]);
    const std::byte* data = r.take(bytes);
    if (!data) return std::unexpected(fmt::format("tensor '{}' is truncated ({} bytes expected)", name, bytes));
    tensors.emplace(std::move(name), TensorRecord{type, ne, data});
  }
  // Unknown and repeated names were refused above, so only absence is left to check.
  for (const auto& [name, spec] : specs) {
    if (!tensors.contains(name)) return std::unexpected(fmt::format("missing tensor '{}'", name));
  }
  return tensors;
}

// Only for F32 tensors, since the element count is taken as a count of floats. The copy also gives
// aligned storage, which the position in the file does not guarantee.
std::vector<float> copy_f32(const TensorRecord& t) {
  std::vector<float> v(static_cast<std::size_t>(t.ne[0] * t.ne[1] * t.ne[2] * t.ne[3]));
  std::memcpy(v.data(), t.data, v.size() * sizeof(float));
  return v;
}

// Describes a tensor in place as rows and columns; the Weight keeps a pointer into the model
// bytes. A kernel {3, 80, 384} becomes 384 rows of 240 columns. Folding two extents into one row
// keeps the byte layout, because convolution kernels are F32 or F16 and rows have no padding.
Weight matrix(const TensorRecord& t) {
  Weight w;
  w.type = t.type;
  w.cols = t.ne[0];
  w.rows = t.ne[1];
  if (t.ne[2] > 1) {  // conv kernel [3, Cin, Cout]: one row of Cin × 3 per output channel
    w.cols = t.ne[0] * t.ne[1];
    w.rows = t.ne[2];
  }
  w.data = t.data;
  w.row_stride = row_bytes(t.type, w.cols);
  return w;
}

// Turns checked records into the model's structs by name. vec copies the floats, while mat returns
// a view. The at() lookups succeed for names that are in expected_tensors, because read_tensors
// has confirmed their presence.
class ModelBuilder {
 public:
  explicit ModelBuilder(const std::map<std::string, TensorRecord>& t) : t_(t) {}
  std::vector<float> vec(const std::string& name) const { return copy_f32(t_.at(name)); }
  Weight mat(const std::string& name) const { return matrix(t_.at(name)); }
  LayerNorm layer_norm(const std::string& p) const { return {vec(p + ".weight"), vec(p + ".bias")}; }
  // The braces fill Attention by position: four matrices, then three biases. Since the members
  // share types, swapping two would still compile.
  Attention attention(const std::string& p) const {
    return {mat(p + ".query.weight"), mat(p + ".key.weight"), mat(p + ".value.weight"), mat(p + ".out.weight"),
            vec(p + ".query.bias"),   vec(p + ".value.bias"), vec(p + ".out.bias")};
  }
  Mlp mlp(const std::string& p) const {
    return {mat(p + ".mlp.0.weight"), mat(p + ".mlp.2.weight"), vec(p + ".mlp.0.bias"), vec(p + ".mlp.2.bias")};
  }

 private:
  // A reference, so the map must outlive the builder. The built structs do not need it afterwards.
  const std::map<std::string, TensorRecord>& t_;
};

// Fills the layers in index order, as the layer vectors are addressed by position. The brace lists
// follow the member order of EncoderLayer and DecoderLayer, where the cross-attention pair sits
// between self-attention and the MLP.
void build_weights(WhisperModel& m, const std::map<std::string, TensorRecord>& tensors) {
  const ModelBuilder b(tensors);
  m.encoder_positional = b.vec("encoder.positional_embedding");
  m.conv1 = b.mat("encoder.conv1.weight");
  m.conv1_bias = b.vec("encoder.conv1.bias");
  m.conv2 = b.mat("encoder.conv2.weight");
  m.conv2_bias = b.vec("encoder.conv2.bias");
  for (int i = 0; i < m.hparams.n_audio_layer; ++i) {
    const std::string p = fmt::format("encoder.blocks.{}", i);
    m.encoder_layers.push_back(
        {b.layer_norm(p + ".attn_ln"), b.attention(p + ".attn"), b.layer_norm(p + ".mlp_ln"), b.mlp(p)});
  }
  m.encoder_ln_post = b.layer_norm("encoder.ln_post");
  m.decoder_positional = b.vec("decoder.positional_embedding");
  m.token_embedding = b.mat("decoder.token_embedding.weight");
  for (int i = 0; i < m.hparams.n_text_layer; ++i) {
    const std::string p = fmt::format("decoder.blocks.{}", i);
    m.decoder_layers.push_back({b.layer_norm(p + ".attn_ln"), b.attention(p + ".attn"),
                                b.layer_norm(p + ".cross_attn_ln"), b.attention(p + ".cross_attn"),
                                b.layer_norm(p + ".mlp_ln"), b.mlp(p)});
  }
  m.decoder_ln = b.layer_norm("decoder.ln");
}

// Walks the file once from front to back. The sections carry no offsets, so each must be consumed
// completely for the next to start at the right byte. After an error m may be partly filled, and
// both callers discard it. The weights in m point into bytes.
std::expected<void, std::string> parse(WhisperModel& m, std::span<const std::byte> bytes) {
  Reader r(bytes);
  std::int32_t magic = 0;
  if (!r.read_i32(magic)) return std::unexpected("file too short");
  if (static_cast<std::uint32_t>(magic) != kMagic) {
    return std::unexpected(fmt::format("not a GGML Whisper model (magic 0x{:08x})", static_cast<std::uint32_t>(magic)));
  }
  Hparams& h = m.hparams;
  // The order of this list is the order of the fields in the file.
  for (int* field : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
                     &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype}) {
    std::int32_t v = 0;
    if (!r.read_i32(v)) return std::unexpected("truncated header");
    *field = v;
  }
  if (auto ok = check_hparams(h); !ok) return ok;
  if (h.ftype < 0) return std::unexpected(fmt::format("bad weight type {}", h.ftype));
  // Only the remainder selects the type: 2008 gives 8, which is Q5_0.
  const int base = h.ftype % 1000;
  const auto wtype = weight_type_of_ftype(base);
  if (!wtype) {
    if (base >= 10 && base <= 14) return std::unexpected(fmt::format("unsupported K-quant weight type {}", h.ftype));
    return std::unexpected(fmt::format("unsupported weight type {}", h.ftype));
  }
  m.weight_type = *wtype;

  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.read_i32(n_mel) || !r.read_i32(n_fft)) return std::unexpected("truncated mel filter block");
  // Once this passes, n_mel lies between 1 and 512, so both casts below are of positive numbers
  // and the filter block has at most 512 × 201 floats.
  if (n_mel != h.n_mels || n_fft != kFftBins) {
    return std::unexpected(
        fmt::format("bad mel filter block ({} × {}, expected {} × {})", n_mel, n_fft, h.n_mels, kFftBins));
  }
  const std::size_t filter_count = static_cast<std::size_t>(n_mel) * static_cast<std::size_t>(n_fft);
  const std::byte* filters = r.take(filter_count * sizeof(float));
  if (!filters) return std::unexpected("truncated mel filters");
  m.n_fft_bins = n_fft;
  m.mel_filters.resize(filter_count);
  std::memcpy(m.mel_filters.data(), filters, filter_count * sizeof(float));

  std::int32_t count = 0;
  if (!r.read_i32(count)) return std::unexpected("truncated vocabulary");
  // Fewer strings than n_vocab is normal, and make_vocabulary fills in the rest. More would leave
  // strings without a valid id.
  if (count < 0 || count > h.n_vocab) return std::unexpected(fmt::format("bad vocabulary count {}", count));
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t len = 0;
    if (!r.read_i32(len)) return std::unexpected("truncated vocabulary");
    // A negative length is turned into a null pointer and reported like one that runs past the
    // end. Zero is accepted and gives an empty token.
    const std::byte* bytes = len >= 0 ? r.take(static_cast<std::size_t>(len)) : nullptr;
    if (!bytes) return std::unexpected(fmt::format("truncated vocabulary entry {}", i));
    words.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
  }
  m.vocab = make_vocabulary(h.n_vocab, std::move(words));

  // The innermost extent of a kernel is 3, which cannot fill a 32-element block, so a quantized
  // model is expected to hold its kernels as F16.
  const GgmlType conv_type = base == 0 ? GgmlType::F32 : GgmlType::F16;
  auto tensors = read_tensors(r, expected_tensors(h, m.weight_type, conv_type));
  if (!tensors) return std::unexpected(tensors.error());
  build_weights(m, *tensors);
  return {};
}

}  // namespace

// Only a label: a model with 5 encoder layers passes check_hparams, loads, and is called
// "unknown".
std::string model_type_name(int n_audio_layer) {
  switch (n_audio_layer) {
    case 4: return "tiny";
    case 6: return "base";
    case 12: return "small";
    case 24: return "medium";
    case 32: return "large";
    default: return "unknown";
  }
}

std::expected<WhisperModel, std::string> load_model(const std::string& path) {
  auto file = MappedFile::open(path);
  if (!file) return std::unexpected(file.error());
  WhisperModel model;
  // The mapping moves into the model before parsing, so the weight pointers refer to pages the
  // model itself owns. Moving the model later keeps the addresses, so returning it is fine.
  model.file = std::move(*file);
  if (auto ok = parse(model, model.file.bytes()); !ok) {
    return std::unexpected(fmt::format("invalid model file '{}': {}", path, ok.error()));
  }
  return model;
}

// model.file stays empty here and no weights are copied apart from the small vectors, hence the
// lifetime demand on the caller.
std::expected<WhisperModel, std::string> load_model_bytes(std::span<const std::byte> bytes) {
  WhisperModel model;
  if (auto ok = parse(model, bytes); !ok) return std::unexpected(ok.error());
  return model;
}

}  // namespace corva::asr
