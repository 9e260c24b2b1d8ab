#include "delivery/migrations.hpp"

#include <sqlite3.h>

#include <chrono>

#include <fmt/format.h>

#include "util/clock.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using core::CorvaError;
using util::SqliteError;
using util::sqlite::Connection;

constexpr std::string_view kLogTarget = "corva::migrations";

// How long a locked file may delay the switch to the write-ahead log (the busy timeout).
constexpr std::chrono::milliseconds kWalSwitchPatience{5000};
constexpr std::chrono::milliseconds kWalSwitchRetryPause{10};

bool is_busy(const SqliteError& error) {
  const int primary = error.extended_code.value_or(SQLITE_OK) & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// SQLite does not call the busy handler while a connection switches a new file to the
// write-ahead log, so a second connection doing the same at that moment fails at once with
// "database is locked". Retry until the file is free, for as long as the busy timeout would wait.
std::expected<void, SqliteError> switch_to_wal(Connection& connection, util::Clock& clock, util::Sleeper& sleeper) {
  const auto give_up_at = clock.steady_now() + kWalSwitchPatience;
  for (;;) {
    auto switched = connection.pragma_update("journal_mode", "WAL");
    if (switched || !is_busy(switched.error()) || clock.steady_now() >= give_up_at) return switched;
    sleeper.sleep_for(kWalSwitchRetryPause);
  }
}

// Rolls back on destruction unless committed, so a failed run leaves the file as it was.
class ImmediateTransaction {
 public:
  static std::expected<ImmediateTransaction, SqliteError> begin(Connection& connection) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
      return std::unexpected(std::move(begun.error()));
    }
    return ImmediateTransaction(connection);
  }
  ImmediateTransaction(ImmediateTransaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ~ImmediateTransaction() {
    if (connection_ != nullptr && connection_->in_transaction()) {
      (void)connection_->execute("ROLLBACK");
    }
  }

  std::expected<void, SqliteError> commit() {
    auto committed = connection_->execute("COMMIT");
    if (committed) connection_ = nullptr;
    return committed;
  }

 private:
  explicit ImmediateTransaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

std::expected<std::int64_t, std::string> read_version(Connection& connection) {
  auto version = connection.query_int64("PRAGMA user_version");
  if (!version) return std::unexpected(version.error().display());
  return *version;
}

std::string too_new_text(std::int64_t version) {
  return fmt::format("database version {} is newer than the latest known version {}", version,
                     migrations::LATEST_VERSION);
}

// Applies the migrations after `version` inside an immediate transaction. The version is read
// again once the write lock is held: another connection may have migrated the file meanwhile.
std::expected<void, std::string> migrate_to_latest(Connection& connection) {
  auto version = read_version(connection);
  if (!version) return std::unexpected(version.error());
  if (*version == migrations::LATEST_VERSION) return {};
  if (*version > migrations::LATEST_VERSION) return std::unexpected(too_new_text(*version));

  auto transaction = ImmediateTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error().display());
  version = read_version(connection);
  if (!version) return std::unexpected(version.error());
  if (*version == migrations::LATEST_VERSION) return {};
  if (*version > migrations::LATEST_VERSION) return std::unexpected(too_new_text(*version));

  for (auto next = *version + 1; next <= migrations::LATEST_VERSION; ++next) {
    const std::string_view sql = migrations::MIGRATIONS[static_cast<std::size_t>(next - 1)];
    if (auto applied = connection.execute_batch(sql); !applied) {
      return std::unexpected(fmt::format("migration {} failed: {}", next, applied.error().display()));
    }
  }
  const std::string set_version = fmt::format("PRAGMA user_version = {}", migrations::LATEST_VERSION);
  if (auto written = connection.execute(set_version); !written) {
    return std::unexpected(fmt::format("setting the schema version failed: {}", written.error().display()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(fmt::format("commit failed: {}", committed.error().display()));
  }
  return {};
}

}  // namespace

std::expected<void, CorvaError> MigrationManager::apply_migrations(Connection& connection) {
  util::log::info(kLogTarget, "Applying database migrations");
  util::log::debug(kLogTarget, "Configuring database for concurrency");
  if (auto wal = switch_to_wal(connection, util::system_clock(), util::thread_sleeper()); !wal) {
    return std::unexpected(CorvaError::Database("Failed to set journal_mode=WAL: " + wal.error().display()));
  }
  if (auto sync = connection.pragma_update("synchronous", "NORMAL"); !sync) {
    return std::unexpected(CorvaError::Database("Failed to set synchronous=NORMAL: " + sync.error().display()));
  }
  util::log::debug(kLogTarget, "Database configured successfully");

  if (auto migrated = migrate_to_latest(connection); !migrated) {
    return std::unexpected(CorvaError::migration("Failed to apply migrations: " + migrated.error()));
  }
  util::log::info(kLogTarget, "Database migrations applied successfully");
  return {};
}

}  // namespace corva::delivery
