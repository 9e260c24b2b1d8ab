// Measures the integer products of a model with block-type weights against its float path, step by step:
// both paths get the same prompt and, at every step, the same token (the float path's best: teacher
// forcing), so one differing choice does not change the rest of the run. For each audio it prints the
// share of steps whose best token is the float path's, and the logits' largest absolute difference over
// the float logits' standard deviation (largest and median over the steps). Without WAV files it uses
// three built-in signals.
//   asr_accuracy MODEL.bin [AUDIO.wav ...] [--threads N] [--steps N]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <expected>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "asr/decode/decoder.hpp"
#include "asr/encode/encoder.hpp"
#include "asr/encode/mel.hpp"
#include "asr/model/model.hpp"
#include "command_line.hpp"
#include "wav_input.hpp"

namespace {

using namespace corva::asr;

constexpr std::string_view kUsage = "usage: asr_accuracy MODEL.bin [AUDIO.wav ...] [--threads N] [--steps N]\n";
// Only printed beside the results: a run that misses it still returns 0.
constexpr double kTopTokenTarget = 0.99;

struct Options {
  std::string model;
  std::vector<std::string> audio;
  int threads = 4;
  // Forced tokens after the prompt. The prompt's own logits are compared too, so 64 gives 65
  // compared steps.
  int steps = 64;
  bool help = false;
};

// The first argument that is not an option is the model, and later ones are audio files. Options
// may stand anywhere between them, and a repeated option replaces its earlier value.
std::expected<Options, std::string> parse(int argc, char** argv) {
  Options options;
  bool have_model = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      // Returns before the check for a model, so help works without one.
      return options;
    } else if ((arg == "--threads" || arg == "--steps") && !has_value) {
      // Tested before the branches that read argv[++i], so these find a value there.
      return std::unexpected("missing value for " + std::string(arg));
    } else if (arg == "--threads") {
      auto n = corva::tools::option_number<int>(arg, argv[++i], 1, 1024);
      if (!n) return std::unexpected(n.error());
      options.threads = *n;
    } else if (arg == "--steps") {
      auto n = corva::tools::option_number<int>(arg, argv[++i], 1, 440);
      if (!n) return std::unexpected(n.error());
      options.steps = *n;
    } else if (arg.starts_with("-")) {
      return std::unexpected("unknown option " + std::string(arg));
    } else if (!have_model) {
      options.model = std::string(arg);
      have_model = true;
    } else {
      options.audio.emplace_back(arg);
    }
  }
  if (!have_model) return std::unexpected("a model file is needed");
  return options;
}

// Built-in signals of 10 s: a sawtooth, a rising chirp with noise, tone bursts.
std::vector<std::pair<std::string, std::vector<float>>> builtin_signals() {
  const std::size_t n = 10 * static_cast<std::size_t>(kSampleRate);
  std::vector<float> saw(n), chirp(n), bursts(n);
  // A fixed seed gives the same noise on every run, so figures from two runs can be compared.
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // Repeats every 200 samples. 7919 is 119 modulo 200, so the values run 0, 119, 38 and so on,
    // scaled to between 0 and 0.0995.
    saw[i] = 0.1f * static_cast<float>((i * 7919) % 200) / 200.0f;
    // The unsigned product wraps modulo 2^32 by design. The upper 24 bits are then scaled to the
    // range from -0.5 up to, but not including, 0.5.
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) - 0.5;
    // The frequency is the derivative of the phase, 200 + 300t, so the tone climbs from 200 Hz to
    // 3200 Hz over the ten seconds.
    chirp[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (200.0 + 150.0 * t) * t) + 0.05 * white);
    // Quarter-second slots, sounding in the even ones. The pitch goes up by 100 Hz each second,
    // from 300 Hz to 1200 Hz.
    const bool on = static_cast<int>(t * 4.0) % 2 == 0;
    bursts[i] =
        on ? static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * (300.0 + 100.0 * std::floor(t)) * t)) : 0.0f;
  }
  return {{"sawtooth", saw}, {"chirp+noise", chirp}, {"tone-bursts", bursts}};
}

struct StepFigures {
  bool same_top = false;
  double max_diff_over_std = 0.0;
};

// On a tie the lowest token wins, in both paths alike.
Token argmax(const std::vector<float>& v) {
  return static_cast<Token>(std::max_element(v.begin(), v.end()) - v.begin());
}

// Both vectors must have the same length, as the loop runs over the reference's. Dividing by the
// spread of the reference makes the figure independent of the logits' scale: {0, 2} against {0, 3}
// has mean 1, deviation 1 and largest difference 1, so the ratio is 1 and the best token is the
// same.
StepFigures compare(const std::vector<float>& reference, const std::vector<float>& integer) {
  double mean = 0.0;
  for (float v : reference) mean += v;
  mean /= static_cast<double>(reference.size());
  double var = 0.0, max_diff = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    var += (reference[i] - mean) * (reference[i] - mean);
    max_diff = std::max(max_diff, std::fabs(static_cast<double>(reference[i]) - integer[i]));
  }
  const double sd = std::sqrt(var / static_cast<double>(reference.size()));
  // If all reference logits are equal the deviation is 0, and the ratio is set to 0 instead of
  // dividing by it.
  return {argmax(reference) == argmax(integer), sd > 0.0 ? max_diff / sd : 0.0};
}

// One decoding path: its encoder output, cache and buffers.
struct Path {
  EncoderBuffers enc;
  CrossKv cross;
  KvCache cache;
  DecoderBuffers dec;
  std::vector<float> logits;
};

int measure(const Options& options) {
  auto model = load_model(options.model);
  if (!model) return corva::tools::fail(model.error());
  // Without integer products there would be nothing to compare with the float path.
  if (!has_int_products(model->weight_type)) {
    return corva::tools::fail(options.model + ": weights of type " + std::string(type_info(model->weight_type).name) +
                              " are multiplied in floats only");
  }
  std::vector<std::pair<std::string, std::vector<float>>> inputs;
  // All files are read before any decoding, so an unreadable one ends the run early and not after
  // minutes of work.
  for (const std::string& path : options.audio) {
    auto samples = read_wav_16k_mono(path);
    if (!samples) return corva::tools::fail(samples.error());
    inputs.emplace_back(path, std::move(*samples));
  }
  if (inputs.empty()) inputs = builtin_signals();

  const Hparams& hp = model->hparams;
  ThreadPool pool(options.threads);
  const SpecialTokens& s = model->vocab.special;
  const std::vector<Token> prompt{s.sot, model->vocab.language_token(0), s.transcribe};
  // The last forced token sits at position prompt.size() + steps - 1, which must stay below
  // n_text_ctx.
  const int steps = std::min(options.steps, hp.n_text_ctx - static_cast<int>(prompt.size()));
  std::printf("model=%s type=%s steps_per_audio=%d (top-token target >= %.0f%%)\n", options.model.c_str(),
              type_info(model->weight_type).name.data(), steps + 1, 100.0 * kTopTokenTarget);
  int all_steps = 0, all_same = 0;
  double all_max = 0.0;
  for (const auto& [name, audio] : inputs) {
    const MelSpectrogram mel = log_mel_spectrogram(audio, model->mel_filters, hp.n_mels, pool);
    Path integer, floats;
    // Set for the encoder as well as the decoder, so the differences measured include those that
    // arise while encoding. The other path keeps the default setting.
    floats.enc.scratch.block_products = BlockProducts::Float;
    floats.dec.scratch.block_products = BlockProducts::Float;
    std::vector<double> ratios;
    int same = 0;
    for (Path* p : {&integer, &floats}) {
      encode(*model, mel, 0, hp.n_audio_ctx, p->enc, p->cross, pool);
      init_kv_cache(*model, p->cache);
      p->logits.resize(static_cast<std::size_t>(hp.n_vocab));
      // Only the last prompt row is asked for, since it predicts the first new token; logits
      // therefore holds a single row of n_vocab values.
      const int last = static_cast<int>(prompt.size()) - 1;
      decode(*model, p->cross, prompt, 0, std::span<const int>(&last, 1), p->cache, p->dec, p->logits.data(), pool);
    }
    // Runs steps + 1 times: the first round compares the logits left by the prompt, and the last
    // one stops before decoding a token whose result nobody would read.
    for (int step = 0; step <= steps; ++step) {
      const StepFigures f = compare(floats.logits, integer.logits);
      same += f.same_top ? 1 : 0;
      ratios.push_back(f.max_diff_over_std);
      if (step == steps) break;
      const Token token = argmax(floats.logits);
      const int row = 0;
      for (Path* p : {&integer, &floats}) {
        // The prompt fills positions 0 to 2, so the token of step 0 goes to position 3, and each
        // later one follows directly behind it in the cache.
        decode(*model, p->cross, std::span<const Token>(&token, 1), static_cast<int>(prompt.size()) + step,
               std::span<const int>(&row, 1), p->cache, p->dec, p->logits.data(), pool);
      }
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const auto n = static_cast<int>(ratios.size());
    // With an even number of steps the median is the upper of the two middle values; the default
    // 65 steps have an exact middle at index 32.
    std::printf("audio=%s steps=%d same_top_token=%.1f%% max_abs_diff_over_std: max=%.4f median=%.4f\n", name.c_str(),
                n, 100.0 * same / n, sorted.back(), sorted[sorted.size() / 2]);
    all_steps += n;
    all_same += same;
    all_max = std::max(all_max, sorted.back());
  }
  // The share is taken over the steps of all audios together, not as a mean of their percentages.
  // The divisor comes from at least one audio, because the built-in signals fill an empty list.
  std::printf("total steps=%d same_top_token=%.1f%% (target >= %.0f%%) max_abs_diff_over_std=%.4f\n", all_steps,
              100.0 * all_same / all_steps, 100.0 * kTopTokenTarget, all_max);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return corva::tools::run_tool(argc, argv, kUsage, parse, measure); }
