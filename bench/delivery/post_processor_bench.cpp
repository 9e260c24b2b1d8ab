// The post-processor on a long dictation (about 2,000 words with stutters, fillers and custom words).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "delivery/text_post_processor.hpp"

namespace {

using corva::core::TextPostProcessingMethod;
using corva::delivery::TextPostProcessor;

std::string long_dictation() {
  const std::string sentence =
      "um so i think we should we should deploy the the kubectl changes to the iphone app today, uh "
      "and then check the   logs again before lunch ";
  // Whole sentences are appended until the limit is reached, so the text ends slightly above it:
  // 87 copies of 138 characters give 12,006.
  std::string text;
  while (text.size() < 12'000) text += sentence;
  return text;
}

void BM_PostProcessLongDictation(benchmark::State& state) {
  const std::string text = long_dictation();
  // The text contains the first two entries, the second in another case ("iphone"), and none of
  // the other three, so both found and absent words are part of the cost.
  const std::vector<std::string> custom_words = {"kubectl", "iPhone", "Notepad++", "GitHub", "PostgreSQL"};
  for (auto _ : state) {
    auto result = TextPostProcessor::process_text(text, "en", true, TextPostProcessingMethod::Auto, custom_words);
    benchmark::DoNotOptimize(result);
  }
  // The rate counts input bytes; the length of the processed text plays no part in it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PostProcessLongDictation)->Unit(benchmark::kMicrosecond);

// The counterpart to the long text: one short sentence and no custom words, which shows the cost
// per call when there is little text to work on.
void BM_PostProcessShortDictation(benchmark::State& state) {
  const std::string text = "um i think we should go go now";
  for (auto _ : state) {
    auto result = TextPostProcessor::process_text(text, "en", true, TextPostProcessingMethod::Auto, {});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PostProcessShortDictation)->Unit(benchmark::kMicrosecond);

}  // namespace
