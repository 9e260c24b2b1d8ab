// Writes a random-weight Whisper model file in the GGML format.
//   asr_model_writer OUT.bin [--size tiny|base|small|medium|large-v3-turbo] [--ftype N] [--seed N]
//                    [--state D] [--heads H] [--audio-layers L] [--text-layers L] [--audio-ctx T]
//                    [--text-ctx C] [--mels M] [--vocab V] [--says TEXT]

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

#include "model_writer/model_writer.hpp"
#include "command_line.hpp"

namespace {

using corva::asr::ModelSpec;

constexpr std::string_view kUsage =
    "usage: asr_model_writer OUT.bin [--size NAME] [--ftype N] [--seed N] [--state D] [--heads H]\n"
    "       [--audio-layers L] [--text-layers L] [--audio-ctx T] [--text-ctx C] [--mels M] [--vocab V]\n"
    "       [--says TEXT]\n"
    "  --size   tiny, base, small, medium or large-v3-turbo (default: the tiny dimensions)\n"
    "  --ftype  0 f32, 1 f16, 2 q4_0, 3 q4_1, 7 q8_0, 8 q5_0, 9 q5_1\n"
    "  --says   every text token is TEXT: whatever the model transcribes is TEXT repeated\n";

struct Options {
  std::string out;
  ModelSpec spec;
  bool help = false;
};

// Works on the remainder by 1000, so a type number with a version added still passes: 2007 leaves
// 7 and is accepted, while 4 and 1005 are refused. weight_type_for turns unlisted numbers into
// F16, so a mistyped --ftype has to be caught here.
bool known_ftype(int ftype) {
  switch (ftype % 1000) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 9: return true;
    default: return false;
  }
}

// The model-shape field an integer option sets, or nullptr for an unknown option.
int* int_field(ModelSpec& spec, std::string_view key) {
  if (key == "--ftype") return &spec.ftype;
  if (key == "--state") return &spec.n_state;
  if (key == "--heads") return &spec.n_head;
  if (key == "--audio-layers") return &spec.n_audio_layer;
  if (key == "--text-layers") return &spec.n_text_layer;
  if (key == "--audio-ctx") return &spec.n_audio_ctx;
  if (key == "--text-ctx") return &spec.n_text_ctx;
  if (key == "--mels") return &spec.n_mels;
  if (key == "--vocab") return &spec.n_vocab;
  return nullptr;
}

// Applies one key and its value to the options, or returns the error text that parse passes on.
// Keys with their own handling come first; int_field then decides whether the rest are known.
std::expected<void, std::string> apply_option(Options& options, std::string_view key, std::string_view value) {
  auto bad_value = [&] { return std::unexpected("bad value '" + std::string(value) + "' for " + std::string(key)); };
  if (key == "--size") {
    auto official = corva::asr::official_spec(std::string(value));
    if (!official) return std::unexpected(official.error());
    // The chosen size replaces the whole spec and only ftype is carried over, so shape options
    // take effect when they follow --size: "--size base --state 256" gives 256, the reverse order
    // 512.
    const int ftype = options.spec.ftype;
    options.spec = *official;
    options.spec.ftype = ftype;
  } else if (key == "--seed") {
    auto seed = corva::tools::parse_number<std::uint64_t>(value, 0, UINT64_MAX);
    if (!seed) return bad_value();
    options.spec.seed = *seed;
  } else if (key == "--says") {
    if (value.empty()) return bad_value();
    options.spec.says = value;
  } else if (int* field = int_field(options.spec, key)) {
    // Type 0 is valid, but a dimension of 0 is not. The upper limit for both is 1 << 20, or
    // 1048576.
    const int min = key == "--ftype" ? 0 : 1;
    auto n = corva::tools::parse_number<int>(value, min, 1 << 20);
    // The field is written only after both checks, so a refused value leaves the spec as it was.
    if (!n || (key == "--ftype" && !known_ftype(*n))) return bad_value();
    *field = *n;
  } else {
    return std::unexpected("unknown option " + std::string(key));
  }
  return {};
}

std::expected<Options, std::string> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help ends parsing at once, so it needs no output file; errors in earlier arguments still
    // come first.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (!arg.starts_with("-")) {
      if (!options.out.empty()) return std::unexpected("more than one output file given");
      options.out = arg;
      continue;
    }
    // Keeps argv[++i] within the arguments. The value is taken as it stands, even with a leading
    // dash: "--seed -1" reaches the number check and fails there.
    if (i + 1 >= argc) return std::unexpected("missing value for " + std::string(arg));
    if (auto ok = apply_option(options, arg, argv[++i]); !ok) return std::unexpected(ok.error());
  }
  if (options.out.empty()) return std::unexpected("no output file given");
  return options;
}

int write_model(const Options& options) {
  if (auto ok = corva::asr::write_model_file(options.out, options.spec); !ok) return corva::tools::fail(ok.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return corva::tools::run_tool(argc, argv, kUsage, parse, write_model); }
