#pragma once
// Schema of "history.db": three forward-only migrations, the schema version kept in the
// database's user_version, and the concurrency settings of every connection.

#include <array>
#include <expected>
#include <string_view>

#include "core/errors.hpp"
#include "util/sqlite.hpp"

namespace corva::delivery {

namespace migrations {
// The SQL text of migration n is MIGRATIONS[n - 1]; each runs as one batch.
extern const std::array<std::string_view, 3> MIGRATIONS;
inline constexpr int LATEST_VERSION = 3;
}  // namespace migrations

class MigrationManager {
 public:
  // Sets journal_mode WAL and synchronous NORMAL, then brings the schema to the latest version
  // in one immediate transaction. The caller holds `connection` alone for the call.
  [[nodiscard]] static std::expected<void, core::CorvaError> apply_migrations(util::sqlite::Connection& connection);
};

}  // namespace corva::delivery
