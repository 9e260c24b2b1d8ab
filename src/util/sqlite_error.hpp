#pragma once
// The error value of the SQLite access layer (library corva_util_sqlite).

#include <optional>
#include <string>

namespace corva::util {

// An error of the SQLite access layer. `extended_code` is set when the engine reported the
// failure (SQLite's extended result code); `message` is the text shown for it: SQLite's own
// message (sqlite3_errmsg) or, without one, "Error code N: " + sqlite3_errstr's description.
// Failures of the access layer itself (a row missing, a column of the wrong type) carry no
// code and the layer's text.
struct SqliteError {
  std::optional<int> extended_code;
  std::string message;

  // An engine failure; an empty `sqlite_message` takes SQLite's description of the code.
  [[nodiscard]] static SqliteError from_code(int extended_code, std::string sqlite_message);
  // A failure of the access layer with its own text.
  [[nodiscard]] static SqliteError layer(std::string message);

  std::string display() const { return message; }
  // SqliteFailure(Error { code: ConstraintViolation, extended_code: 2067 }, Some("...")) or
  // Other("text").
  std::string debug() const;

  bool operator==(const SqliteError&) const = default;
};

}  // namespace corva::util
