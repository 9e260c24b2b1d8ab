/*
 * Saves a finished recording as an audio file with a JSON sidecar in a folder for its UTC day. The
 * clock is read once per save, and that time names the folder and files and goes into the sidecar.
 * Opus is tried first, and any error on that path leads to a WAV file instead. Both writers
 * reserve their two file names first, then write the audio, then the sidecar; when one returns
 * early, the destructor of its RecordingFilePair removes what was begun, so the fallback starts
 * afresh.
 */
#include "engine/audio_storage.hpp"

#include <vector>

#include <sys/stat.h>

#include "engine/audio_storage_files.hpp"
#include "engine/audio_storage_sidecar.hpp"
#include "engine/ogg_opus_stream.hpp"
#include "engine/wav_format.hpp"
#include "util/error_values.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

using core::CorvaError;
constexpr std::string_view kTarget = kAudioStorageLogTarget;

// Tells only that the path can be looked up, not that it is a folder. Any failed lookup counts as
// missing, and the attempt to create the folder then supplies the error text.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Creates the folder with every missing parent (0777 before the umask); the system's text on failure.
std::expected<void, std::string> create_folders(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form reports failures without throwing. A folder that already exists is no
  // error, so two saves creating the same day folder at once can both go on.
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(util::IoError::from_errno(error.value()).display());
  return {};
}

// Uses the same conversion as the WAV writer, so both formats start from the same 16-bit values.
std::vector<std::int16_t> to_pcm16(const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = pcm16_clamped(samples[i]);
  return pcm;
}

std::expected<RecordingFilePair, CorvaError> create_files(const std::filesystem::path& folder, util::TimePoint utc,
                                                          std::string_view extension,
                                                          std::string_view audio_write_error) {
  auto files = RecordingFilePair::create(folder, recording_base_name(utc), extension);
  if (!files) {
    // The sidecar flag tells which of the two files could not be created. Only the audio message
    // varies by format, which is why the caller passes its prefix.
    if (files.error().sidecar) {
      return std::unexpected(
          CorvaError::file_system(fmt::format("Failed to write metadata file: {}", files.error().text)));
    }
    return std::unexpected(CorvaError::file_system(fmt::format("{}: {}", audio_write_error, files.error().text)));
  }
  // Moving empties the paths in the local pair, so its destructor does not delete the files just
  // reserved.
  return std::move(*files);
}

// The channel count is fixed at 1 because AudioData is mono. WAV passes 0 as the bitrate.
std::expected<void, CorvaError> write_sidecar(RecordingFilePair& files, const AudioData& audio,
                                              std::uint32_t opus_bitrate, util::TimePoint utc) {
  auto json = sidecar_json(RecordingMetadata{audio.duration_ms, audio.sample_rate, 1, opus_bitrate, utc});
  if (!json)
    return std::unexpected(CorvaError::file_system(fmt::format("Failed to serialize metadata: {}", json.error())));
  if (auto written = files.write_sidecar(*json); !written) {
    return std::unexpected(CorvaError::file_system(fmt::format("Failed to write metadata file: {}", written.error())));
  }
  return {};
}

}  // namespace

std::expected<AudioStorageManager, CorvaError> AudioStorageManager::create(std::filesystem::path root,
                                                                           const util::Clock& clock,
                                                                           OpusEncoderFactory encoder_factory) {
  // An existing root is taken as it is, so only a missing one is created and logged as such.
  if (!metadata_readable(root)) {
    if (auto created = create_folders(root); !created) {
      return std::unexpected(
          CorvaError::file_system(fmt::format("Failed to create storage root: {}", created.error())));
    }
    util::log::info(kTarget, "Created audio storage root: {}", root.string());
  }
  util::log::info(kTarget, "AudioStorageManager initialized with root: {}", root.string());
  return AudioStorageManager(std::move(root), clock, std::move(encoder_factory));
}

std::expected<std::filesystem::path, CorvaError> AudioStorageManager::save_audio(const AudioData& audio) const {
  // One reading serves both attempts. A save begun at 23:59:59 whose Opus attempt fails after
  // midnight still puts its WAV file in the first day's folder, under the first day's time.
  const util::TimePoint now = util::to_time_point(clock_->now());
  const auto date_dir = recording_date_folder(root_, now);
  if (!metadata_readable(date_dir)) {
    if (auto created = create_folders(date_dir); !created) {
      return std::unexpected(
          CorvaError::file_system(fmt::format("Failed to create date directory: {}", created.error())));
    }
    util::log::debug(kTarget, "Created date directory: {}", date_dir.string());
  }
  auto opus = save_as_opus_blocking(date_dir, audio, now);
  if (opus) {
    util::log::info(kTarget, "Audio saved successfully as Opus");
    return opus;
  }
  // The Opus error ends in the log. The caller sees an error only when WAV fails as well, and then
  // it is the WAV one.
  util::log::warn(kTarget, "Opus encoding failed: {}. Falling back to WAV format.", opus.error().display());
  return save_as_wav_blocking(date_dir, audio, now);
}

std::expected<std::filesystem::path, CorvaError> AudioStorageManager::save_as_opus_blocking(
    const std::filesystem::path& date_dir, const AudioData& audio, util::TimePoint utc) const {
  // The names are reserved before any encoding, so a folder that cannot be written to fails before
  // that work is done.
  auto files = create_files(date_dir, utc, ".opus", "Failed to write Opus file");
  if (!files) return std::unexpected(std::move(files.error()));
  util::log::info(kTarget, "Saving audio to: {}", files->audio_path().string());
  util::log::debug(kTarget, "Encoding {} samples to Opus", audio.samples.size());

  // The encoder runs at 16 kHz only; other audio would be stored at the wrong speed.
  if (audio.sample_rate != kOpusSampleRate) {
    // A 48000 Hz recording, for example, ends here, and save_audio then stores it as WAV, whose
    // header is given the recording's own rate.
    return std::unexpected(CorvaError::audio_encoding(
        fmt::format("Opus encoding needs {} Hz audio, got {} Hz", kOpusSampleRate, audio.sample_rate)));
  }
  // Each save asks the factory for its own encoder, so no codec state carries over from one
  // recording to the next.
  auto encoder = encoder_factory_();
  if (!encoder) {
    // A failure at any step other than Create is reported as a bitrate failure.
    const bool at_create = encoder.error().step == OpusEncoderError::Step::Create;
    return std::unexpected(CorvaError::audio_encoding(
        fmt::format("{}: {}", at_create ? "Failed to create Opus encoder" : "Failed to set Opus bitrate",
                    encoder.error().codec_error)));
  }
  const auto pcm = to_pcm16(audio.samples);
  // The complete stream is built in memory first, so an encoding error comes before anything is
  // written to the file.
  auto stream = build_ogg_opus_stream(pcm, audio.sample_rate, **encoder);
  if (!stream) {
    return std::unexpected(CorvaError::audio_encoding(fmt::format("Failed to encode Opus frame: {}", stream.error())));
  }
  util::log::debug(kTarget, "Encoded to {} bytes", stream->size());

  if (auto written = files->write_audio(*stream); !written) {
    return std::unexpected(CorvaError::file_system(fmt::format("Failed to write Opus file: {}", written.error())));
  }
  // The sidecar comes last, and failing here also costs the audio file: the pair keeps its files
  // only when both were written.
  if (auto sidecar = write_sidecar(*files, audio, kOpusBitrate, utc); !sidecar) {
    return std::unexpected(std::move(sidecar.error()));
  }
  util::log::info(kTarget, "Audio saved successfully: {} bytes", stream->size());
  // The path is copied into the result before files is destroyed. With both parts written, the
  // destructor leaves them in place.
  return files->audio_path();
}

std::expected<std::filesystem::path, CorvaError> AudioStorageManager::save_as_wav_blocking(
    const std::filesystem::path& date_dir, const AudioData& audio, util::TimePoint utc) const {
  auto files = create_files(date_dir, utc, ".wav", "Failed to write WAV file");
  if (!files) return std::unexpected(std::move(files.error()));
  util::log::info(kTarget, "Saving audio as WAV to: {}", files->audio_path().string());

  // Two bytes per sample, counted in 64 bits: 16000 samples make 32000 bytes. The limit check must
  // come before the count is narrowed to 32 bits for the header.
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(audio.samples.size()) * 2;
  if (data_bytes > kWavMaxDataBytes) {
    return std::unexpected(CorvaError::file_system(
        fmt::format("Failed to write WAV file: {} samples are too many for a WAV file", audio.samples.size())));
  }
  // Header and samples go into one buffer, so the file is filled by a single write_audio call,
  // which also closes it.
  std::vector<std::uint8_t> content(kWavHeaderSize + data_bytes);
  const auto header = wav_header(audio.sample_rate, static_cast<std::uint32_t>(data_bytes));
  std::copy(header.begin(), header.end(), content.begin());
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    // WAV stores samples with the low byte first. The unsigned cast keeps the bit pattern for the
    // mask and shift: -2 becomes 0xFFFE and is stored as FE, then FF.
    const auto bits = static_cast<std::uint16_t>(pcm16_clamped(audio.samples[i]));
    content[kWavHeaderSize + 2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
    content[kWavHeaderSize + 2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }

  if (auto written = files->write_audio(content); !written) {
    return std::unexpected(CorvaError::file_system(fmt::format("Failed to write WAV file: {}", written.error())));
  }
  if (auto sidecar = write_sidecar(*files, audio, 0, utc); !sidecar) return std::unexpected(std::move(sidecar.error()));
  util::log::info(kTarget, "Audio saved successfully as WAV: {} bytes", content.size());
  return files->audio_path();
}

}  // namespace corva::engine
