#pragma once
// Pieces of the diagnostics export that callers and tests name directly.

#include <cstdint>
#include <string>

#include "util/rfc3339.hpp"

namespace corva::shell::diagnostics {

// "report-YYYYMMDD-HHMMSS-mmm-<pid>-<counter>.zip", date, time and milliseconds local.
std::string archive_file_name(util::TimePoint now, std::int64_t process_id, std::uint64_t counter);

}  // namespace corva::shell::diagnostics
