#pragma once
// The failsafe slot ring: the latest recordings as WAV files "failsafe_0.wav" ...
// "failsafe_{capacity-1}.wav", taken in turn. After a restart the rotation goes on at the
// slot with the oldest file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/errors.hpp"
#include "engine/audio_data.hpp"
#include "util/clock.hpp"

namespace corva::engine {

inline constexpr std::string_view kFailsafeLogTarget = "corva::managers::failsafe";

struct FailsafeEntry {
  std::filesystem::path path;
  std::uint64_t duration_ms = 0;
  std::chrono::system_clock::time_point timestamp;  // save time, or the file's modification time
};

// Copies share the ring (the buffer and the slot counter), like clones of one manager.
class FailsafeManager {
 public:
  // Creates the folder when needed, registers the readable slot files and picks the next slot.
  // `clock` must outlive the manager.
  [[nodiscard]] static std::expected<FailsafeManager, core::CorvaError> create(
      std::filesystem::path dir, std::size_t capacity, const util::Clock& clock = util::system_clock());

  [[nodiscard]] std::expected<void, core::CorvaError> save_recording(const AudioData& audio) const;
  [[nodiscard]] static std::expected<AudioData, core::CorvaError> load_audio_from_file(
      const std::filesystem::path& path);
  std::size_t get_count() const;

  std::filesystem::path slot_path(std::size_t slot) const;
  std::size_t capacity() const { return capacity_; }

 private:
  struct Buffer {
    std::mutex mutex;
    std::deque<FailsafeEntry> entries;
  };
  struct Slot {
    std::mutex mutex;
    std::size_t next = 0;
  };

  FailsafeManager(std::filesystem::path dir, std::size_t capacity, const util::Clock& clock);
  void load_existing_slots();
  std::size_t choose_next_slot() const;
  [[nodiscard]] std::expected<void, core::CorvaError> write_slot_file(const std::filesystem::path& path,
                                                                      const AudioData& audio) const;

  std::filesystem::path dir_;
  std::shared_ptr<Buffer> buffer_;
  std::shared_ptr<Slot> current_slot_;
  std::size_t capacity_;
  const util::Clock* clock_;
};

}  // namespace corva::engine
