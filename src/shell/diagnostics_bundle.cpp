// export_diagnostics_bundle: a new ZIP archive in the diagnostics folder with the summary,
// the redacted current log and the backend status file when there is one.

#include "shell/diagnostics_bundle.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "core/settings_file_replace.hpp"
#include "engine/recording_file.hpp"
#include "shell/diagnostics_commands.hpp"
#include "shell/diagnostics_summary.hpp"
#include "shell/diagnostics_zip.hpp"
#include "shell/redaction.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/file_descriptor.hpp"
#include "util/utf8.hpp"

namespace corva::shell::diagnostics {
namespace {

namespace fs = std::filesystem;
using Failure = std::unexpected<std::string>;

std::string io_text(const std::error_code& ec) { return util::IoError::from_errno(ec.value()).display(); }

// The entry name of the log: its own file name, or "app.log" when it has none or it is not UTF-8.
std::string log_entry_name(const fs::path& log_file) {
  const std::string name = log_file.filename().string();
  // The name is empty when the path ends in a slash, for example.
  if (name.empty() || !util::is_valid_utf8(name)) return std::string(FALLBACK_LOG_ENTRY_NAME);
  return name;
}

// Fills in what can be had: settings that do not load, or a status file that is missing or does
// not parse, leave their part of the summary unset and do not fail the export.
DiagnosticsSummary build_summary(const DiagnosticsEnvironment& env, const std::optional<std::string>& log_name,
                                 const fs::path& status_file) {
  DiagnosticsSummary summary;
  summary.app_version = env.app_version;
  summary.platform = std::string(PLATFORM_NAME);
  summary.log_file_name = log_name;
  if (auto loaded = env.load_settings()) summary.take_settings(*loaded);
  if (auto text = core::read_file_bytes(status_file)) {
    if (auto status = parse_backend_runtime_status(*text)) summary.take_backend_status(*status);
  }
  summary.generated_at = util::format_rfc3339_local(util::to_time_point(env.clock->now()));
  return summary;
}

// What one export puts into its archive, gathered before the archive file is created. `log_name`
// is also the mark that the log was found: without it `log_file` is not read.
struct Entries {
  std::string summary_json;
  std::optional<std::string> log_name;
  fs::path log_file;
  fs::path status_file;
  bool status_present = false;
};

// Builds the whole archive in memory and returns its bytes, with the summary first, then the log,
// then the status file. A file that was found earlier but cannot be read now fails the export and
// is not silently left out.
std::expected<std::string, std::string> build_archive(const DiagnosticsEnvironment& env, const Entries& entries) {
  auto zip = ZipBuilder::create();
  if (!zip) return Failure(zip.error());
  if (auto added = zip->add(SUMMARY_ENTRY_NAME, entries.summary_json); !added) return Failure(added.error());
  if (entries.log_name) {
    auto bytes = core::read_file_bytes(entries.log_file);
    if (!bytes) return Failure(bytes.error().display());
    // The log is decoded lossily, so stray bytes in it do not stop the export, and the home
    // folders are redacted before the text reaches the archive.
    const std::string redacted = redaction::redact_diagnostics_log_content(util::utf8_lossy(*bytes), env.home_folders);
    if (auto added = zip->add(*entries.log_name, redacted); !added) return Failure(added.error());
  }
  if (entries.status_present) {
    auto bytes = core::read_file_bytes(entries.status_file);
    if (!bytes) return Failure(bytes.error().display());
    if (auto added = zip->add(BACKEND_STATUS_FILE_NAME, *bytes); !added) return Failure(added.error());
  }
  return zip->finish();
}

}  // namespace

std::string archive_file_name(util::TimePoint now, std::int64_t process_id, std::uint64_t counter) {
  using namespace std::chrono;
  // The local offset is added before the day is split off, so date and clock agree. At
  // 23:30:00.042 UTC with an offset of 3600 seconds, the name carries the next day's date and, for
  // process 812 and counter 0, ends in "-003000-042-812-0.zip".
  const auto local = floor<milliseconds>(now) + seconds(util::local_offset_seconds(now));
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss clock(local - day);
  return fmt::format("report-{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}-{}-{}.zip", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count(), process_id, counter);
}

// Runs in a fixed order: the folder is made, the name chosen, the entries gathered, the archive
// file created, and only then the bytes built and written. Each failing step returns its error
// text at once. The clock, the counter and the callbacks of `env` that are used here must be set.
std::expected<std::string, std::string> export_diagnostics_bundle(const DiagnosticsEnvironment& env) {
  auto folder = diagnostics_folder(env);
  if (!folder) return Failure(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return Failure(io_text(ec));

  // This reading names the file; the summary takes its own later, so the two times can differ
  // slightly.
  const auto now = util::to_time_point(env.clock->now());
  // `fetch_add` returns the value before the increase, so two exports of one process within the
  // same millisecond still get different names.
  const std::uint64_t counter = env.export_counter->fetch_add(1);
  const fs::path archive_path = *folder / archive_file_name(now, env.process_id, counter);

  auto log_file = env.current_log_file();
  if (!log_file) return Failure(log_file.error());
  Entries entries;
  entries.log_file = *log_file;
  // A log file that does not exist yet only leaves out its entry, while failing to learn its path,
  // above, ends the export.
  if (platform::file_status_readable(*log_file)) entries.log_name = log_entry_name(*log_file);
  entries.status_file = *folder / BACKEND_STATUS_FILE_NAME;
  entries.status_present = platform::file_status_readable(entries.status_file);
  // Comes after the log name is settled, because the summary records that name, and it stays unset
  // when there is no log.
  entries.summary_json = to_pretty_json_text(build_summary(env, entries.log_name, entries.status_file));

  // Created exclusively: an export never replaces a file that is already there.
  auto file = engine::open_file(archive_path, engine::OpenMode::CreateNew);
  if (!file) return Failure(engine::os_error_text(file.error()));
  // Built after the file has been created, so a name already taken ends the export before the log
  // is read and redacted.
  auto bytes = build_archive(env, entries);
  if (!bytes) return Failure(bytes.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  if (auto written = util::write_all(file->get(), std::span<const std::uint8_t>{data, bytes->size()}); !written)
    return Failure(engine::os_error_text(written.error()));
  // Closed by hand because an error can still surface at this point, and success is logged and
  // returned only after it.
  if (auto closed = file->close(); !closed) return Failure(closed.error().display());

  util::log::info(LOG_TARGET, "Diagnostics bundle exported: {}", util::debug_path(archive_path));
  return util::utf8_lossy(archive_path.string());
}

}  // namespace corva::shell::diagnostics
