#include "delivery/history_manager.hpp"

#include <chrono>
#include <limits>
#include <system_error>

#include "core/settings.hpp"
#include "delivery/migrations.hpp"
#include "util/log.hpp"
#include "util/rfc3339.hpp"
#include "util/rust_forms.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::delivery {
namespace {

using core::CorvaError;
using util::sqlite::Connection;

constexpr std::string_view kLogTarget = "corva::managers::history";

// map_transcription_record_row reads these columns by position, so their order must change
// together with it. COALESCE turns a NULL saved into 0, because the mapping accepts only an
// integer there. The id breaks ties between rows with the same timestamp, which keeps pages stable
// across LIMIT and OFFSET.
constexpr std::string_view kRecentQuery =
    "SELECT id, text, timestamp, audio_file_path, duration_ms, language, \n"
    "                        COALESCE(saved, 0) as saved, window_title, process_name, browser_url\n"
    "             FROM transcriptions\n"
    "             ORDER BY timestamp DESC, id DESC\n"
    "             LIMIT ?1 OFFSET ?2";

// The timestamp is not in the column list, so its value comes from the table definition and not
// from clock_.
constexpr std::string_view kInsertStatement =
    "INSERT INTO transcriptions (text, audio_file_path, duration_ms, language, saved, window_title, "
    "process_name, browser_url) \n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A NULL saved counts as unsaved here, as it does in the listing. The comparison is strict, so a
// row stamped exactly at the cutoff stays.
constexpr std::string_view kDeleteOldUnsaved =
    "DELETE FROM transcriptions WHERE COALESCE(saved, 0) = 0 AND timestamp < ?1";
constexpr std::string_view kDeleteOld = "DELETE FROM transcriptions WHERE timestamp < ?1";
constexpr std::string_view kDeleteAll = "DELETE FROM transcriptions";

// Unsigned counts from callers reach SQL clamped to the signed 64-bit range, never wrapped.
std::int64_t clamp_to_i64(std::uint64_t value) {
  // A value of 2^63 becomes 2^63 - 1. A plain cast would make it negative, and SQLite reads a
  // negative LIMIT as no limit at all.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > max ? max : value);
}

// A negative change count becomes 0, since casting it to unsigned would give a huge number.
std::uint64_t count_of(std::int64_t changes) { return changes < 0 ? 0 : static_cast<std::uint64_t>(changes); }

// Text that is not UTF-8 would make every later listing of the row fail; store it lossily.
std::string valid_text(std::string text) {
  return util::is_valid_utf8(text) ? std::move(text) : util::utf8_lossy(text);
}
// An absent value stays absent and does not turn into an empty string.
std::optional<std::string> valid_text(std::optional<std::string> text) {
  if (!text) return text;
  return valid_text(std::move(*text));
}

// Creates the parent directory first, because SQLite creates a missing database file but not the
// directories above it. A bare file name has no parent path and skips that step. Each failure is
// wrapped as a database error that says which step failed.
std::expected<Connection, CorvaError> open_connection(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return std::unexpected(CorvaError::database("Failed to create database directory: " +
                                                  util::IoError::from_errno(error.value()).display()));
    }
  }
  auto connection = Connection::open(path);
  if (!connection) {
    return std::unexpected(CorvaError::database(
        fmt::format("Failed to open database at {}: {}", util::debug_path(path), connection.error().display())));
  }
  return connection;
}

std::expected<void, CorvaError> configure_performance(Connection& connection) {
  util::log::debug(kLogTarget, "Configuring database performance settings");
  if (auto cache = connection.pragma_update("cache_size", "-2000"); !cache) {
    return std::unexpected(CorvaError::database("Failed to set cache size: " + cache.error().display()));
  }
  if (auto temp = connection.pragma_update("temp_store", "MEMORY"); !temp) {
    return std::unexpected(CorvaError::database("Failed to set temp_store: " + temp.error().display()));
  }
  util::log::debug(kLogTarget, "Database performance settings configured");
  return {};
}

// The caller must hold the connection mutex, since the statement is stepped over several calls.
// One row that cannot be mapped fails the whole listing, and rows collected before it are
// discarded. An offset past the end gives an empty vector, not an error.
std::expected<std::vector<TranscriptionRecord>, CorvaError> query_recent(Connection& connection, std::uint64_t limit,
                                                                         std::uint64_t offset) {
  auto statement = connection.prepare(kRecentQuery);
  if (!statement) {
    return std::unexpected(CorvaError::database("Failed to prepare recent query: " + statement.error().display()));
  }
  // SQLite numbers parameters from 1: here 1 is the LIMIT and 2 the OFFSET.
  for (auto [index, value] : {std::pair{1, limit}, std::pair{2, offset}}) {
    if (auto bound = statement->bind(index, clamp_to_i64(value)); !bound) {
      return std::unexpected(CorvaError::database("Failed to execute recent query: " + bound.error().display()));
    }
  }
  std::vector<TranscriptionRecord> records;
  for (;;) {
    auto row = statement->step();
    if (!row) {
      return std::unexpected(CorvaError::database("Failed to collect recent results: " + row.error().display()));
    }
    // A successful step that yields false marks the end of the rows, in contrast to the error case
    // above.
    if (!*row) break;
    auto record = record_mapping::map_transcription_record_row(*statement);
    if (!record) {
      return std::unexpected(CorvaError::database("Failed to collect recent results: " + record.error().display()));
    }
    records.push_back(std::move(*record));
  }
  return records;
}

// Returns the plain SQLite error so that the caller can add its own context. The caller must hold
// the mutex and pass text that is already valid UTF-8.
std::expected<void, util::SqliteError> insert_row(Connection& connection, const std::string& text,
                                                  const std::string& audio_file_path, std::uint64_t duration_ms,
                                                  const std::optional<std::string>& language,
                                                  const std::optional<std::string>& window_title,
                                                  const std::optional<std::string>& process_name,
                                                  const std::optional<std::string>& browser_url) {
  auto statement = connection.prepare(kInsertStatement);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // Each later bind runs only if the ones before it succeeded, so the first failure survives to
  // the check after the chain and the statement never runs half bound.
  std::expected<void, util::SqliteError> bound = statement->bind(1, std::string_view(text));
  if (bound) bound = statement->bind(2, std::string_view(audio_file_path));
  if (bound) bound = statement->bind(3, clamp_to_i64(duration_ms));
  if (bound) bound = statement->bind(4, language);
  // Parameter 5 is the saved column: a new row starts unsaved, so cleanup may delete it once it is
  // old enough.
  if (bound) bound = statement->bind(5, std::int64_t{0});
  if (bound) bound = statement->bind(6, window_title);
  if (bound) bound = statement->bind(7, process_name);
  if (bound) bound = statement->bind(8, browser_url);
  if (!bound) return bound;
  return statement->run();
}

// The statement passed in must take the cutoff as its single parameter ?1. The caller holds the
// mutex, because changes() reports on the connection's latest write and another thread's statement
// in between would alter the count.
std::expected<std::uint64_t, util::SqliteError> delete_before(Connection& connection, std::string_view sql,
                                                              const std::string& cutoff) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind(1, std::string_view(cutoff)); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  return count_of(connection.changes());
}

}  // namespace

HistoryManager::HistoryManager(std::shared_ptr<SharedConnection> connection,
                               std::shared_ptr<const core::EventBus> event_bus,
                               std::shared_ptr<const util::Clock> clock)
    : connection_(std::move(connection)), event_bus_(std::move(event_bus)), clock_(std::move(clock)) {}

// The order matters: migrations bring the schema up to date before any manager can query it. A
// failure at any step returns the error and no manager is created.
std::expected<HistoryManager, CorvaError> HistoryManager::new_with_event_bus(
    std::filesystem::path path, std::shared_ptr<const core::EventBus> event_bus,
    std::shared_ptr<const util::Clock> clock) {
  util::log::info(kLogTarget, "Initializing HistoryManager with database: {}", util::debug_path(path));
  auto connection = open_connection(path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  if (auto migrated = MigrationManager::apply_migrations(*connection); !migrated) {
    return std::unexpected(std::move(migrated.error()).context("applying database migrations"));
  }
  if (auto configured = configure_performance(*connection); !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  util::log::info(kLogTarget, "HistoryManager initialized successfully");
  // The default clock is a global object that the manager does not own. The empty deleter lets it
  // sit in a shared_ptr without being destroyed when the last copy goes away.
  if (!clock) clock = std::shared_ptr<const util::Clock>(&util::system_clock(), [](const util::Clock*) {});
  return HistoryManager(std::make_shared<SharedConnection>(std::move(*connection)), std::move(event_bus),
                        std::move(clock));
}

// With a null event bus, emit_history_updated returns at once, so changes made through this store
// announce nothing.
std::expected<HistoryManager, CorvaError> HistoryManager::create(std::filesystem::path path) {
  return new_with_event_bus(std::move(path), nullptr);
}

// Holds the lock for the whole query because copies of the manager use the same connection.
std::expected<std::vector<TranscriptionRecord>, CorvaError> HistoryManager::get_recent(std::uint64_t limit,
                                                                                       std::uint64_t offset) {
  util::log::debug(kLogTarget, "Getting {} recent transcriptions (offset: {})", limit, offset);
  std::scoped_lock lock(connection_->mutex);
  auto records = query_recent(connection_->connection, limit, offset);
  if (records) util::log::debug(kLogTarget, "Retrieved {} recent transcriptions", records->size());
  return records;
}

// Only a failed insert is reported to the caller. By the time cleanup and the notice run, the row
// is stored, so their failures are logged and the new id is still returned.
std::expected<std::int64_t, CorvaError> HistoryManager::add_record_with_context(
    std::string text, std::string audio_file_path, std::uint64_t duration_ms, std::optional<std::string> language,
    std::optional<std::string> window_title, std::optional<std::string> process_name,
    std::optional<std::string> browser_url) {
  util::log::debug(kLogTarget, "Adding transcription record with context: {} chars, {} ms, process: {}",
                   util::char_count(text), duration_ms, util::debug_option(process_name));
  std::int64_t id = 0;
  {
    // This block must end before the cleanup below: cleanup_old_entries locks the same std::mutex,
    // which is not recursive, so still holding it would deadlock.
    std::scoped_lock lock(connection_->mutex);
    auto inserted =
        insert_row(connection_->connection, valid_text(std::move(text)), valid_text(std::move(audio_file_path)),
                   duration_ms, valid_text(std::move(language)), valid_text(std::move(window_title)),
                   valid_text(std::move(process_name)), valid_text(std::move(browser_url)));
    if (!inserted) {
      return std::unexpected(
          CorvaError::database("Failed to insert transcription record with context: " + inserted.error().display()));
    }
    // Read while the lock is held: the connection has no mutex of its own.
    id = connection_->connection.last_insert_rowid();
    util::log::info(kLogTarget, "Added transcription record with context, ID: {}", id);
  }
  if (auto cleaned = cleanup_old_entries(); !cleaned) {
    util::log::warn(kLogTarget, "Failed to cleanup old entries: {}", cleaned.error().display());
  }
  emit_history_updated();
  return id;
}

std::expected<std::uint64_t, CorvaError> HistoryManager::cleanup_old_entries() {
  const auto* keep_days = std::get_if<KeepDays>(&policy_.mode);
  // Policies other than KeepDays delete nothing here and count as success with 0 rows.
  if (keep_days == nullptr) return 0;
  util::log::debug(kLogTarget, "Cleaning up records older than {} days", keep_days->days);
  std::scoped_lock lock(connection_->mutex);
  // Whole seconds match the precision of the timestamps that the record mapping reads back.
  const auto now = std::chrono::floor<std::chrono::seconds>(clock_->now());
  // With 30 days the cutoff lies 30 * 86400 = 2592000 seconds before now; with 0 days it is the
  // current second. The day count is widened first, since an unsigned 32-bit product would wrap
  // from 49711 days on.
  const auto cutoff = now - std::chrono::seconds(std::int64_t{keep_days->days} * 86400);
  // Chooses the statement that spares saved rows when the policy asks for it, otherwise the one
  // that deletes by age alone.
  auto deleted = delete_before(connection_->connection, policy_.preserve_saved ? kDeleteOldUnsaved : kDeleteOld,
                               util::format_naive_utc(cutoff));
  if (!deleted) {
    return std::unexpected(CorvaError::database("Failed to delete old transcriptions: " + deleted.error().display()));
  }
  util::log::info(kLogTarget, "Cleaned up {} old records by time", *deleted);
  return *deleted;
}

// The change notice is a RecordingEnded event, so listeners for that event also receive it after
// clear_all, when no recording has ended. A failed send is only logged, because the database
// change already stands.
void HistoryManager::emit_history_updated() const {
  if (!event_bus_) return;
  if (auto sent = event_bus_->send(core::AppEvent::RecordingEnded{}); !sent) {
    util::log::warn(kLogTarget, "Failed to emit history updated event: {}", sent.error().display());
  }
}

// Deletes every row, saved ones included, whatever the retention policy says.
std::expected<std::uint64_t, CorvaError> HistoryManager::clear_all() {
  util::log::info(kLogTarget, "Clearing all transcription history records");
  std::uint64_t deleted = 0;
  {
    std::scoped_lock lock(connection_->mutex);
    if (auto cleared = connection_->connection.execute(kDeleteAll); !cleared) {
      return std::unexpected(CorvaError::database("Failed to clear history: " + cleared.error().display()));
    }
    // Read under the same lock as the delete, so that the count belongs to that statement.
    deleted = count_of(connection_->connection.changes());
    util::log::info(kLogTarget, "Cleared {} transcription records", deleted);
  }
  emit_history_updated();
  return deleted;
}

// Replaces the whole policy, including one given earlier through set_retention_policy. Only this
// copy of the manager changes, and no row is deleted until cleanup_old_entries next runs.
void HistoryManager::apply_retention_setting(std::uint32_t days) {
  RetentionPolicy policy{KeepDays{days}, true};
  util::log::info(kLogTarget, "Setting retention policy: {}", policy.debug());
  policy_ = policy;
}

// The database is already open and migrated by the time a manager exists, so only the retention
// period remains to be taken from the settings.
core::Result<> HistoryManager::initialize(const core::AppSettings& settings) {
  util::log::info(kLogTarget, "Initializing HistoryManager");
  apply_retention_setting(settings.history_retention_days);
  util::log::info(kLogTarget, "HistoryManager initialized with retention policy: {} days",
                  settings.history_retention_days);
  return {};
}

// A shorter period takes effect at the next cleanup, for example after the next insert, not at the
// moment of the change.
core::Result<> HistoryManager::on_settings_changed(const core::AppSettings& settings) {
  util::log::info(kLogTarget, "HistoryManager updating configuration");
  apply_retention_setting(settings.history_retention_days);
  util::log::info(kLogTarget, "HistoryManager updated retention policy: {} days", settings.history_retention_days);
  return {};
}

core::Result<> HistoryManager::start() {
  util::log::debug(kLogTarget, "HistoryManager start() called (no-op)");
  return {};
}

// The connection stays open after this call; it closes when the last copy sharing it is destroyed.
core::Result<> HistoryManager::stop() {
  util::log::debug(kLogTarget, "HistoryManager stop() called (no-op)");
  return {};
}

}  // namespace corva::delivery
