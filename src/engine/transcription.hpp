// Transcription and model warm-up: the thread bodies that run the speech engine on a
// finished recording (or on silence, to warm the model up), sharing one model context.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/speech_engine.hpp"
#include "core/settings.hpp"
#include "engine/model_resolution.hpp"
#include "engine/warmup_gate.hpp"
#include "util/channel.hpp"

namespace corva::engine {

inline constexpr std::string_view kNoModelPathText = "No Whisper model path found";
inline constexpr std::string_view kNoSegmentsText = "(speech copied to clipboard)";
inline constexpr std::string_view kBlankAudioText = "[BLANK_AUDIO]";
inline constexpr int kVocabularyTokenLimit = 256;
inline constexpr std::size_t kWarmupSamples = 3200;

// The one message of a recording's result channel.
struct TranscriptionResult {
  enum class Kind { Success, Failure };
  Kind kind = Kind::Success;
  std::string text;

  [[nodiscard]] static TranscriptionResult Success(std::string text) { return {Kind::Success, std::move(text)}; }
  [[nodiscard]] static TranscriptionResult Failure(std::string text) { return {Kind::Failure, std::move(text)}; }
  bool is_success() const { return kind == Kind::Success; }
  bool operator==(const TranscriptionResult&) const = default;
};

using ResultSender = util::Sender<TranscriptionResult>;
using ResultReceiver = util::Receiver<TranscriptionResult>;

// The model in memory, shared by the service and every transcription and warm-up thread.
// A transcription holds its lock for its whole inference, so transcriptions run one at a time;
// the warm-up holds it only to put the model in, so a dictation never waits for the warm-up's run.
struct ContextSlot {
  std::mutex mutex;
  std::shared_ptr<asr::SpeechContext> context;
};

// Starts a detached thread running `body`; the error is the reason it could not start.
using ThreadSpawner = std::function<std::expected<void, std::string>(std::function<void()> body)>;
ThreadSpawner detached_thread_spawner();

// What transcription and warm-up threads need of the outside world.
struct SpeechRuntime {
  std::shared_ptr<const asr::SpeechEngine> engine;
  const ModelSearch* model_search = &ModelSearch::process();
  std::function<int()> physical_cores;
};

struct TranscriptionJob {
  std::optional<ResultSender> sender;
  std::shared_ptr<ContextSlot> context_slot;
  std::shared_ptr<std::atomic<bool>> model_reload_requested;
  core::WhisperModel selected_model = core::WhisperModel::Small;
  std::optional<std::string> model_path;
  std::string selected_language;
  std::vector<std::string> custom_words;
  std::vector<float> samples;  // 16 kHz mono
  bool flash_attn = false;
  bool no_timestamps = false;
};

// The warm-up runs at the lowest CPU priority (its engine threads inherit it), waits for the
// gate first when one is given, and is bounded: the encoder and one decoder step (the language
// step), which pay the first run's packing, allocation and page faults.
struct WarmupJob {
  std::filesystem::path model_path;
  std::shared_ptr<ContextSlot> context_slot;
  bool flash_attn = false;
  bool no_timestamps = false;
  WarmupGate* gate = nullptr;
};

// The engine's threads for `cores` usable cores. While a dictation is transcribed the indicator
// panel's page animates beside the engine, and the engine's threads meet at every step: a thread
// that shares its CPU with the page holds up all the others. With more than two cores one is left
// to the page; with one or two, a thread fewer would cost more than the sharing. At least 1.
int engine_thread_count(int cores);

// Greedy decoding parameters of a transcription: best-of 1, the engine's thread count,
// no translation, the given no-timestamps flag, and the language trimmed and lower-cased
// ("" and "auto" detect it).
asr::FullParams transcription_params(std::string_view selected_language, bool no_timestamps, int threads);
// The same for the warm inference: no language, no printing, and it ends after the language
// step (the encoder and one decoder step).
asr::FullParams warmup_params(bool no_timestamps, int threads);

// Joins the readable segment texts (each trimmed, followed by one space) and trims the whole;
// without readable segments the text is "(speech copied to clipboard)".
std::string join_segment_texts(const asr::SpeechState& state);

// The thread body of a transcription: delivers exactly one result on the job's channel
// (ignored when its receiver is gone).
void run_transcription(TranscriptionJob job, const SpeechRuntime& runtime);
void run_warmup(WarmupJob job, const SpeechRuntime& runtime);

// Starts the transcription on a thread of its own. When no thread can be created the failure
// is delivered on the job's channel, so the receiver never waits for nothing.
void start_transcription_thread(TranscriptionJob job, std::shared_ptr<const SpeechRuntime> runtime,
                                const ThreadSpawner& spawn);
void start_warmup_thread(WarmupJob job, std::shared_ptr<const SpeechRuntime> runtime, const ThreadSpawner& spawn);

}  // namespace corva::engine
