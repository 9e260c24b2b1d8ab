// Transcribes a 16 kHz mono 16-bit WAV file with a Whisper model file and prints the text, the tokens
// and the time of each stage. With --runs N it transcribes N times, each with a new state of the same
// context as the application does per dictation, and prints the stage times of every run.
//   asr_runner MODEL.bin AUDIO.wav [--threads N] [--language CODE|auto] [--no-timestamps] [--runs N]

#include <chrono>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "asr/speech_engine.hpp"
#include "asr/whisper_state.hpp"
#include "command_line.hpp"
#include "wav_input.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: asr_runner MODEL.bin AUDIO.wav [--threads N] [--language CODE|auto] [--no-timestamps] [--runs N]\n";

struct Options {
  std::vector<std::string> files;  // model, audio
  corva::asr::FullParams params;
  int runs = 1;
  bool help = false;
};

std::expected<Options, std::string> parse(int argc, char** argv) {
  Options options;
  options.params = corva::asr::full_default_params_greedy();
  options.params.best_of = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Worked out ahead of the branches: an option that needs a value is refused when it comes
    // last, so each argv[++i] below has an argument to read.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    } else if (arg == "--no-timestamps") {
      options.params.no_timestamps = true;
    } else if ((arg == "--threads" || arg == "--language" || arg == "--runs") && !has_value) {
      return std::unexpected("missing value for " + std::string(arg));
    } else if (arg == "--threads") {
      auto n = corva::tools::option_number<int>(arg, argv[++i], 1, 1024);
      if (!n) return std::unexpected(n.error());
      options.params.n_threads = *n;
    } else if (arg == "--runs") {
      auto n = corva::tools::option_number<int>(arg, argv[++i], 1, 1000);
      if (!n) return std::unexpected(n.error());
      options.runs = *n;
    } else if (arg == "--language") {
      // Any text is stored here without a check; it reaches the engine through the params given to
      // full.
      options.params.language = std::string(argv[++i]);
    } else if (arg.starts_with("-")) {
      return std::unexpected("unknown option " + std::string(arg));
    } else {
      options.files.emplace_back(arg);
    }
  }
  // Files may stand before, between or after the options, but their order counts: files[0] is the
  // model and files[1] the audio.
  if (options.files.size() != 2) return std::unexpected("a model file and an audio file are needed");
  return options;
}

// Prints the times and token ids of each segment on a line and gathers the texts meanwhile, so
// that the whole text follows at the end. Nothing is put between the texts; spaces have to come
// from the segments themselves.
void print_segments(const corva::asr::SpeechState& state) {
  std::string text;
  for (int i = 0; i < state.n_segments(); ++i) {
    const auto& seg = state.segment(i);
    text += seg.text;
    std::printf("segment %d [%lld, %lld]:", i, static_cast<long long>(seg.t0), static_cast<long long>(seg.t1));
    for (auto t : seg.tokens) std::printf(" %d", t);
    std::printf("\n");
  }
  std::printf("text: %s\n", text.c_str());
}

// Copies the tokens, since each run has its own state and those of run 1 must outlast theirs. They
// stay grouped by segment, so a different split counts as a difference: {{1, 2}} does not equal
// {{1}, {2}}.
std::vector<std::vector<corva::asr::Token>> segment_tokens(const corva::asr::SpeechState& state) {
  std::vector<std::vector<corva::asr::Token>> tokens;
  for (int i = 0; i < state.n_segments(); ++i) tokens.push_back(state.segment(i).tokens);
  return tokens;
}

void print_timings(const corva::asr::SpeechState& state) {
  // The timings belong to WhisperState, not to the general SpeechState. For another kind of state
  // the cast gives nullptr and nothing is printed.
  const auto* ws = dynamic_cast<const corva::asr::WhisperState*>(&state);
  if (!ws) return;
  const auto& t = ws->timings;
  std::printf("language: %d\n", ws->lang_id);
  std::printf("mel: %.1f ms\n", t.mel_ms);
  std::printf("encoder: %.1f ms for %d windows\n", t.encode_ms, t.n_encode);
  std::printf("prompt: %.1f ms for %d prompts\n", t.prompt_ms, t.n_prompt);
  // The averages divide by the decoder steps and fall back to 0.0 when there were none: 120 ms
  // over 48 steps prints as 2.50 ms per step.
  std::printf("decoder: %.1f ms for %d steps (%.2f ms per step)\n", t.decode_ms, t.n_decode,
              t.n_decode > 0 ? t.decode_ms / t.n_decode : 0.0);
  std::printf("filters and picks: %.1f ms (%.3f ms per step)\n", t.pick_ms,
              t.n_decode > 0 ? t.pick_ms / t.n_decode : 0.0);
}

// Reads the audio before the model, so an unusable WAV file is reported without waiting for the
// load. The first failure ends the tool with code 1; tokens that differ between runs are only
// printed and leave the code at 0.
int transcribe(const Options& options) {
  auto samples = read_wav_16k_mono(options.files[1]);
  if (!samples) return corva::tools::fail(samples.error());
  auto context = corva::asr::make_whisper_engine()->load(options.files[0], corva::asr::ContextParams{});
  if (!context) return corva::tools::fail(context.error());
  const auto& info = (*context)->info();
  std::printf("model: %s %s, loaded in %lld ms\n", info.type.c_str(), info.weight_type.c_str(),
              static_cast<long long>(info.load_ms));
  std::vector<std::vector<corva::asr::Token>> first_tokens;
  for (int run = 0; run < options.runs; ++run) {
    // The state is made before the clock starts, so the total covers the call to full and not this
    // set-up.
    auto state = (*context)->init_state();
    if (!state) return corva::tools::fail(state.error());
    const auto start = std::chrono::steady_clock::now();
    if (auto ok = (*context)->full(**state, options.params, *samples); !ok) {
      return corva::tools::fail("transcription failed: " + ok.error());
    }
    const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Run 1 prints its segments and becomes the reference; later runs print only whether their
    // tokens match it.
    if (run == 0) {
      print_segments(**state);
      first_tokens = segment_tokens(**state);
    } else {
      std::printf("run %d:%s\n", run + 1, segment_tokens(**state) == first_tokens ? "" : " tokens differ from run 1");
    }
    print_timings(**state);
    std::printf("total: %.1f ms\n", total);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return corva::tools::run_tool(argc, argv, kUsage, parse, transcribe); }
