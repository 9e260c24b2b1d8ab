#pragma once
// The store of finished dictations in "history.db": insert with window context, newest-first
// listing, retention cleanup, clearing, and the change notice on the event bus. Copies share
// the connection (behind one mutex) and the event bus, and keep their own retention policy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/event_bus.hpp"
#include "core/service.hpp"
#include "delivery/history_record.hpp"
#include "delivery/history_retention.hpp"
#include "util/clock.hpp"
#include "util/sqlite.hpp"

namespace corva::delivery {

class HistoryManager final : public core::Service {
 public:
  // Opens (creating when missing) and migrates the database; the event bus receives the
  // change notices. `clock` gives the retention cutoff.
  [[nodiscard]] static std::expected<HistoryManager, core::CorvaError> new_with_event_bus(
      std::filesystem::path path, std::shared_ptr<const core::EventBus> event_bus,
      std::shared_ptr<const util::Clock> clock = nullptr);
  // The same without event bus (the command layer's short-lived stores).
  [[nodiscard]] static std::expected<HistoryManager, core::CorvaError> create(std::filesystem::path path);

  HistoryManager(const HistoryManager&) = default;
  HistoryManager(HistoryManager&&) noexcept = default;
  HistoryManager& operator=(const HistoryManager&) = default;
  HistoryManager& operator=(HistoryManager&&) noexcept = default;

  // Newest first (by timestamp, then id).
  [[nodiscard]] std::expected<std::vector<TranscriptionRecord>, core::CorvaError> get_recent(std::uint64_t limit,
                                                                                             std::uint64_t offset);
  // Inserts one row, then applies the retention policy and sends the change notice.
  [[nodiscard]] std::expected<std::int64_t, core::CorvaError> add_record_with_context(
      std::string text, std::string audio_file_path, std::uint64_t duration_ms, std::optional<std::string> language,
      std::optional<std::string> window_title, std::optional<std::string> process_name,
      std::optional<std::string> browser_url);
  // Deletes what the retention policy does not keep; returns the number of deleted rows.
  [[nodiscard]] std::expected<std::uint64_t, core::CorvaError> cleanup_old_entries();
  void emit_history_updated() const;
  [[nodiscard]] std::expected<std::uint64_t, core::CorvaError> clear_all();

  const RetentionPolicy& retention_policy() const { return policy_; }
  void set_retention_policy(RetentionPolicy policy) { policy_ = std::move(policy); }

  std::string_view name() const override { return "HistoryManager"; }
  [[nodiscard]] core::Result<> initialize(const core::AppSettings& settings) override;
  [[nodiscard]] core::Result<> start() override;
  [[nodiscard]] core::Result<> stop() override;
  [[nodiscard]] core::Result<> on_settings_changed(const core::AppSettings& settings) override;
  bool is_running() const override { return true; }

 private:
  struct SharedConnection {
    explicit SharedConnection(util::sqlite::Connection c) : connection(std::move(c)) {}
    std::mutex mutex;
    util::sqlite::Connection connection;
  };

  HistoryManager(std::shared_ptr<SharedConnection> connection, std::shared_ptr<const core::EventBus> event_bus,
                 std::shared_ptr<const util::Clock> clock);
  void apply_retention_setting(std::uint32_t days);

  RetentionPolicy policy_;
  std::shared_ptr<SharedConnection> connection_;
  std::shared_ptr<const core::EventBus> event_bus_;
  std::shared_ptr<const util::Clock> clock_;
};

}  // namespace corva::delivery
