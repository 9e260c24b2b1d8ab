#pragma once
// The recording archive: each recording as Ogg Opus (or WAV when anything on the Opus road
// fails) in root/YYYY/MM/DD, named from the UTC time of the save, with a JSON sidecar.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/errors.hpp"
#include "engine/audio_data.hpp"
#include "engine/opus_frame_encoder.hpp"
#include "util/clock.hpp"
#include "util/rfc3339.hpp"

namespace corva::engine {

inline constexpr std::string_view kAudioStorageLogTarget = "corva::managers::audio_storage";

using OpusEncoderFactory = std::function<std::expected<std::unique_ptr<OpusFrameEncoder>, OpusEncoderError>()>;

class AudioStorageManager {
 public:
  // Creates the root (with its parents) when it does not exist. `clock` must outlive the manager.
  [[nodiscard]] static std::expected<AudioStorageManager, core::CorvaError> create(
      std::filesystem::path root, const util::Clock& clock = util::system_clock(),
      OpusEncoderFactory encoder_factory = make_libopus_encoder);

  const std::filesystem::path& root() const { return root_; }

  // Saves the recording and returns the path of its audio file (".opus", or ".wav" after a
  // fallback). Blocks until every file is written.
  [[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> save_audio(const AudioData& audio) const;

  // The two writers: audio file and sidecar in `date_dir`, named from `utc`.
  [[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> save_as_opus_blocking(
      const std::filesystem::path& date_dir, const AudioData& audio, util::TimePoint utc) const;
  [[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> save_as_wav_blocking(
      const std::filesystem::path& date_dir, const AudioData& audio, util::TimePoint utc) const;

 private:
  AudioStorageManager(std::filesystem::path root, const util::Clock& clock, OpusEncoderFactory encoder_factory)
      : root_(std::move(root)), clock_(&clock), encoder_factory_(std::move(encoder_factory)) {}

  std::filesystem::path root_;
  const util::Clock* clock_;
  OpusEncoderFactory encoder_factory_;
};

}  // namespace corva::engine
