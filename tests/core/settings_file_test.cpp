/*
 * Tests loading and saving of the settings file against real files in a temporary folder. A load
 * turns the file into a record, applies environment overrides and, when the file is unusable,
 * falls back to defaults; depending on the failure it first keeps a copy of the bytes. A save
 * validates the record, then replaces the file through a temporary one beside it. The recurring
 * check is what is left on disk afterwards: contents, permission bits, links, backups and
 * leftovers. Captured log lines show which path a load took.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "core/settings_file.hpp"
#include "core/settings_reset_notice.hpp"
#include "core/settings_json.hpp"
#include "settings_test_support.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

namespace fs = std::filesystem;
using corva::testing::TempDir;
using test::read_file;
using test::write_file;

// Empty, so variables set on the machine that runs the tests cannot override a loaded value.
const core::MapEnvironment kNoEnv;

// Leaves a Unix socket at `path` (its descriptor is closed; the file stays).
void bind_socket(const fs::path& path) {
  // bind() creates the file in the file system, and closing the descriptor does not remove it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf always ends the text with a null byte, but it cuts a path that does not fit in
  // sun_path, so the temporary folder's path has to stay short.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Each test gets a fresh fixture and with it its own folder, so files left by one test are not
// seen by the next.
class SettingsFileTest : public ::testing::Test {
 protected:
  fs::path settings_path() const { return folder_ / "settings.json"; }
  fs::path backup_path() const { return folder_ / "settings.json.bak"; }
  // The default load mode may write: it can keep a backup, restore defaults and remove leftovers,
  // even though this method is const.
  AppSettings load() const { return load_settings_from(folder_.path(), kNoEnv); }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir folder_;
};

// A missing file counts as a normal first start: it is logged at Info and the defaults are not
// written out.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndWritesNothing) {
  util::log::CaptureSink capture;
  EXPECT_EQ(load(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] File not found, using defaults"));
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings",
                               "[SETTINGS] Loading from path: \"" + settings_path().string() + "\""));
  EXPECT_TRUE(capture.contains(
      util::log::Level::Info, "corva::settings",
      "[SETTINGS] Final settings loaded: hotkey=option+space, recording_mode=PushToTalk, auto_paste=true"));
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(SettingsFileTest, SaveWritesTheExactPrettyLayoutAndLeavesNoTemporaryFile) {
  AppSettings settings = AppSettings::defaults(false);
  settings.custom_words = {"Corvane"};
  util::log::CaptureSink capture;
  ASSERT_TRUE(save_settings_to(settings, folder_.path()).has_value());
  // The file must equal the serialiser's text byte for byte, which also means that no newline is
  // added at the end.
  EXPECT_EQ(read_file(settings_path()), to_pretty_json_text(settings));
  EXPECT_FALSE(read_file(settings_path()).ends_with("\n"));
  // The full listing shows that the temporary file is gone, whatever its random suffix was.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings",
                               "[SETTINGS] Settings saved to \"" + settings_path().string() + "\""));
  EXPECT_EQ(load(), settings);
}

// The save puts a new file in place of the old one, so the old permission bits have to be carried
// over; otherwise a private file could become readable by others.
TEST_F(SettingsFileTest, SaveKeepsTheModeOfTheExistingFile) {
  write_file(settings_path(), "{}");
  ASSERT_EQ(::chmod(settings_path().c_str(), 0600), 0);
  ASSERT_TRUE(save_settings_to(AppSettings::defaults(), folder_.path()).has_value());
  struct stat status {};
  ASSERT_EQ(::stat(settings_path().c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  // If stat fails, the expectation reports it and the zeroed struct gives mode 0.
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A settings.json that links elsewhere (a dotfiles checkout): the link stays, its target gets the
// new content, and the temporary file lives and dies beside the target.
TEST_F(SettingsFileTest, SaveThroughASymbolicLinkReplacesTheLinksTarget) {
  TempDir dotfiles;
  const fs::path target = dotfiles / "corvane.json";
  // The second link text is relative to the folder that holds the link, so a save that resolved it
  // against the working directory would miss the target.
  for (const fs::path& link_text : {target, fs::relative(target, folder_.path())}) {
    // Removes the link of the previous round and not its target; in the first round there is
    // nothing to remove.
    fs::remove(settings_path());
    write_file(target, "{}");
    fs::create_symlink(link_text, settings_path());
    AppSettings settings = AppSettings::defaults();
    settings.hotkey = "ctrl+k";
    ASSERT_TRUE(save_settings_to(settings, folder_.path()).has_value()) << link_text;
    EXPECT_TRUE(fs::is_symlink(settings_path())) << link_text;
    // The link's own text must survive unchanged, so a relative link is not rewritten as an
    // absolute one.
    EXPECT_EQ(fs::read_symlink(settings_path()), link_text);
    EXPECT_EQ(read_file(target), to_pretty_json_text(settings));
    EXPECT_EQ(entries_of(dotfiles.path()), std::vector<std::string>{"corvane.json"});
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(load().hotkey, "ctrl+k");
  }
}

// The target does not exist yet. The save must create it there, not put a regular file in the
// link's place.
TEST_F(SettingsFileTest, SaveThroughADanglingLinkCreatesItsTarget) {
  TempDir dotfiles;
  fs::create_symlink(dotfiles / "new.json", settings_path());
  ASSERT_TRUE(save_settings_to(AppSettings::defaults(), folder_.path()).has_value());
  EXPECT_TRUE(fs::is_symlink(settings_path()));
  EXPECT_EQ(read_file(dotfiles / "new.json"), to_pretty_json_text(AppSettings::defaults()));
}

// A save cut off by a crash leaves ".settings.json.tmp-XXXXXX" behind; the next load removes
// exactly those, in the folder the save writes to.
TEST_F(SettingsFileTest, LoadRemovesTemporaryFilesOfInterruptedSaves) {
  const std::vector<std::string> stale = {".settings.json.tmp-a1B2c3", ".settings.json.tmp-ZZZZZZ"};
  // Near misses: "toolong" has seven characters instead of six, "ab-cd" is short and holds a dash,
  // the third belongs to another file name, and the last lacks the leading dot.
  const std::vector<std::string> kept = {".settings.json.tmp-toolong", ".settings.json.tmp-ab-cd",
                                         ".other.json.tmp-a1B2c3", "settings.json.tmp-a1B2c3"};
  write_file(settings_path(), R"({"hotkey": "f2"})");
  for (const auto& name : stale) write_file(folder_ / name, "{\"hotkey\": \"part");
  for (const auto& name : kept) write_file(folder_ / name, "not ours");
  // The suffix "dir123" fits the pattern, but the entry is a folder, so the clean-up must pass
  // over it.
  fs::create_directory(folder_ / ".settings.json.tmp-dir123");

  util::log::CaptureSink capture;
  EXPECT_EQ(load().hotkey, "f2");
  for (const auto& name : stale) {
    EXPECT_FALSE(fs::exists(folder_ / name)) << name;
    EXPECT_TRUE(capture.contains(
        util::log::Level::Info, "corva::settings",
        "[SETTINGS] Removed a temporary file left by an interrupted save: \"" + (folder_ / name).string() + "\""));
  }
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder_ / ".settings.json.tmp-dir123"));

  // Without a settings file the leftovers go too; through a link they are looked for beside the target.
  fs::remove(settings_path());
  write_file(folder_ / ".settings.json.tmp-q9W8e7", "x");
  EXPECT_EQ(load(), AppSettings::defaults());
  EXPECT_FALSE(fs::exists(folder_ / ".settings.json.tmp-q9W8e7"));

  TempDir dotfiles;
  fs::create_symlink(dotfiles / "corvane.json", settings_path());
  write_file(dotfiles / "corvane.json", "{}");
  // The temporary name is built from the target's file name, so here it starts with
  // ".corvane.json" and not ".settings.json".
  write_file(dotfiles / ".corvane.json.tmp-Ab12Cd", "x");
  load();
  EXPECT_EQ(entries_of(dotfiles.path()), std::vector<std::string>{"corvane.json"});
}

// The kept copy of an unreadable file is as private as the file, also when settings.json links to it.
TEST_F(SettingsFileTest, BackupTakesThePermissionBitsOfTheUnreadableFile) {
  TempDir dotfiles;
  const fs::path private_target = dotfiles / "private.json";
  struct Case {
    std::string label;
    fs::path written;
    bool linked;
  };
  // Both rounds start with the first backup name taken by other bytes, so the new copy has to go
  // to settings.json.bak.1.
  for (const auto& c : {Case{"plain file", settings_path(), false}, Case{"through a link", private_target, true}}) {
    const fs::path second_backup = folder_ / "settings.json.bak.1";
    fs::remove(settings_path());
    fs::remove(second_backup);
    write_file(backup_path(), "old");
    // The older backup is readable by all on purpose: the 0600 expected below can then not have
    // come from it.
    ASSERT_EQ(::chmod(backup_path().c_str(), 0644), 0);
    if (c.linked) fs::create_symlink(private_target, settings_path());
    write_file(c.written, "{ broken");
    ASSERT_EQ(::chmod(c.written.c_str(), 0600), 0);
    load();
    EXPECT_EQ(read_file(backup_path()), "old") << c.label;
    EXPECT_EQ(read_file(second_backup), "{ broken") << c.label;
    EXPECT_EQ(mode_of(second_backup), 0600u) << c.label;
    // After the parse failure the load has rewritten this file with defaults, and its bits must
    // stay private through that too.
    EXPECT_EQ(mode_of(c.written), 0600u) << c.label;
  }
}

TEST_F(SettingsFileTest, SaveOfAnInvalidRecordLeavesTheFileUntouched) {
  write_file(settings_path(), R"({"hotkey": "f1"})");
  AppSettings settings = AppSettings::defaults();
  // One below the smallest allowed value. Validation comes before any write, so the old text is
  // still there after the failure.
  settings.history_retention_days = 0;
  auto saved = save_settings_to(settings, folder_.path());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "Settings error: History retention days must be at least 1");
  EXPECT_EQ(read_file(settings_path()), R"({"hotkey": "f1"})");
}

TEST_F(SettingsFileTest, SaveIntoAMissingFolderReportsTheWriteError) {
  // The save does not create the folder; the system's error is passed on in the message.
  auto saved = save_settings_to(AppSettings::defaults(), folder_ / "missing");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(),
            "Settings error: Failed to write settings file: No such file or directory (os error 2)");
}

TEST_F(SettingsFileTest, LeadingByteOrderMarksAreSkipped) {
  // One mark, then three in a row: all of the leading ones are dropped, not just the first.
  for (const std::string marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"}) {
    write_file(settings_path(), marks + R"({"hotkey": "ctrl+b"})");
    util::log::CaptureSink capture;
    EXPECT_EQ(load().hotkey, "ctrl+b");
    EXPECT_TRUE(
        capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] Parsed successfully, hotkey=ctrl+b"));
    EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] Running settings migration"));
    EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] Settings migration completed"));
  }
}

TEST_F(SettingsFileTest, ParseFailureKeepsTheFileAsBackupThenRestoresDefaults) {
  // An unfinished object is valid UTF-8 but not valid JSON. For this kind of failure the load
  // copies the bytes to the backup and then overwrites the file with defaults.
  write_file(settings_path(), "{");
  util::log::CaptureSink capture;
  EXPECT_EQ(load(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains_text("[SETTINGS] Parse error: Error(\""));
  EXPECT_TRUE(capture.contains_text(", restoring defaults"));
  EXPECT_TRUE(capture.contains(util::log::Level::Warn, "corva::settings",
                               "[SETTINGS] Kept the unreadable settings file as \"" + backup_path().string() + "\""));
  EXPECT_EQ(read_file(backup_path()), "{");
  EXPECT_EQ(read_file(settings_path()), to_pretty_json_text(AppSettings::defaults()));

  // Without this the earlier parse error would still be in the capture and the check below would
  // fail.
  capture.clear();
  // The restored file now parses, so the second load is an ordinary one.
  EXPECT_EQ(load(), AppSettings::defaults());
  EXPECT_FALSE(capture.contains_text("Parse error"));

  // A later failure keeps its own copy: the first one stays.
  write_file(settings_path(), R"({"hotkey": 5})");
  load();
  EXPECT_EQ(read_file(backup_path()), "{");
  // This text is well-formed JSON with a number where a string belongs, and it is treated as a
  // parse failure as well. The first backup name holds other bytes, so the next free number is
  // used.
  EXPECT_EQ(read_file(folder_ / "settings.json.bak.1"), R"({"hotkey": 5})");
}

// The user is told once per kept copy, with its path: not again for the same bytes (a file not
// valid UTF-8 stays in place until the next save), and a read-only load tells nothing.
TEST_F(SettingsFileTest, EachKeptCopyIsAnnouncedOnceWithItsPath) {
  std::vector<fs::path> announced;
  // The notice is shared by the whole process, so what earlier tests announced is cleared first.
  settings_reset_notice::reset_for_tests();
  settings_reset_notice::set_notice([&announced](const fs::path& kept) { announced.push_back(kept); });
  write_file(settings_path(), "{\"hotkey\": \"\xff\"}");
  load_settings_from(folder_.path(), kNoEnv, SettingsLoadMode::ReadOnly);
  EXPECT_TRUE(announced.empty());
  load();
  // The file still holds the same bytes, and the backup already has them: no new copy is made, so
  // nothing is announced.
  load();
  EXPECT_EQ(announced, std::vector<fs::path>{backup_path()});
  write_file(settings_path(), "[");
  load();
  // The load before this one replaced "[" with defaults, so this one finds a valid file.
  load();
  EXPECT_EQ(announced, (std::vector<fs::path>{backup_path(), folder_ / "settings.json.bak.1"}));
  EXPECT_EQ(read_file(backup_path()), "{\"hotkey\": \"\xff\"}");
  EXPECT_EQ(read_file(folder_ / "settings.json.bak.1"), "[");
  // Also drops the callback, which refers to the local vector and must not be called after the
  // test ends.
  settings_reset_notice::reset_for_tests();

  EXPECT_EQ(settings_reset_notice::message("/home/u/.local/share/corvane/settings.json.bak"),
            "The settings file could not be read, so every setting, the hotkey and the vocabulary included, is back "
            "at its default. The unreadable file was kept as /home/u/.local/share/corvane/settings.json.bak.");
}

// Once every backup name holds other bytes the file is left alone, as when no copy can be made.
TEST_F(SettingsFileTest, WithEveryBackupNameTakenTheFileIsLeftAlone) {
  write_file(backup_path(), "0");
  // The plain ".bak" name counts as the first, so numbers 1 to SETTINGS_BACKUP_LIMIT - 1 use up
  // the rest.
  for (int i = 1; i < SETTINGS_BACKUP_LIMIT; ++i) write_file(folder_ / ("settings.json.bak." + std::to_string(i)), "x");
  write_file(settings_path(), "{ hand edit");
  EXPECT_EQ(load(), AppSettings::defaults());
  // The caller gets defaults in memory, but the user's text is not overwritten while no copy of it
  // exists.
  EXPECT_EQ(read_file(settings_path()), "{ hand edit");
  EXPECT_EQ(read_file(backup_path()), "0");
}

TEST_F(SettingsFileTest, ParseFailureWithoutABackupLeavesTheFileAlone) {
  write_file(settings_path(), "{ hand edit");
  // The backup's name is free, but it links into a folder that does not exist: no copy can be made.
  fs::create_symlink(folder_ / "missing" / "settings.json.bak", backup_path());
  util::log::CaptureSink capture;
  EXPECT_EQ(load(), AppSettings::defaults());
  // Restoring defaults depends on the copy having succeeded; if it were done anyway, the hand edit
  // would be lost.
  EXPECT_EQ(read_file(settings_path()), "{ hand edit");
  EXPECT_TRUE(capture.contains_text("[SETTINGS] Failed to keep the unreadable settings file as"));
}

TEST_F(SettingsFileTest, UnreadableFilesGiveDefaultsWithoutWriting) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::string logged;
  };
  // These fail before any text is parsed. The oversized file has 12 bytes before the run of
  // 1048576 letters and 2 after it, 1048590 in all, so it is 14 bytes over the limit.
  const Case cases[] = {
      {"a socket", [](const fs::path& p) { bind_socket(p); },
       "[SETTINGS] Failed to read file: not a regular file, using defaults"},
      {"over 1 MiB",
       [](const fs::path& p) { write_file(p, "{\"hotkey\": \"" + std::string(1024 * 1024, 'k') + "\"}"); },
       "[SETTINGS] Failed to read file: larger than 1048576 bytes, using defaults"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "[SETTINGS] Failed to read file: Is a directory (os error 21), using defaults"},
  };
  for (const auto& c : cases) {
    // remove_all, because a case may have left something other than a regular file here.
    fs::remove_all(settings_path());
    c.make(settings_path());
    util::log::CaptureSink capture;
    EXPECT_EQ(load(), AppSettings::defaults()) << c.label;
    EXPECT_TRUE(capture.contains(util::log::Level::Error, "corva::settings", c.logged)) << c.label;
    // No copy is kept for these, unlike for text that fails to parse or is not UTF-8.
    EXPECT_FALSE(fs::exists(backup_path())) << c.label;
  }
  EXPECT_TRUE(fs::is_directory(settings_path()));
}

// Opening a FIFO for reading waits for a writer: the load must refuse it at once instead.
TEST_F(SettingsFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);
  util::log::CaptureSink capture;
  // The load runs on its own thread so that a blocked one can be noticed instead of hanging the
  // test.
  auto loading = std::async(std::launch::async, [this] { return load(); });
  // The limit only matters on failure. The future from std::async waits for its task when
  // destroyed, so a blocked load must be released before FAIL returns, or the test would hang
  // there.
  if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Lets a blocked load go on (it reads nothing) so that the test ends.
    ::close(::open(settings_path().c_str(), O_WRONLY));
    FAIL() << "the load waited for a writer of the FIFO";
  }
  EXPECT_EQ(loading.get(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains(util::log::Level::Error, "corva::settings",
                               "[SETTINGS] Failed to read file: not a regular file, using defaults"));
  // The FIFO itself must remain; it is not replaced by a file of defaults.
  EXPECT_EQ(fs::status(settings_path()).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(backup_path()));
}

// Text that is not UTF-8 is read as the defaults, like any other unusable file: the next save
// replaces the file, so its bytes are kept beside it first.
TEST_F(SettingsFileTest, InvalidUtf8IsKeptAsBackupBeforeTheDefaultsAreUsed) {
  // The byte 0xFF cannot occur in UTF-8. The custom word stands for work that would be lost
  // without a copy.
  const std::string bytes = "{\"hotkey\": \"\xff\", \"custom_words\": [\"hand-made\"]}";
  write_file(settings_path(), bytes);
  util::log::CaptureSink capture;
  EXPECT_EQ(load(), AppSettings::defaults());
  EXPECT_TRUE(capture.contains(util::log::Level::Error, "corva::settings",
                               "[SETTINGS] Failed to read file: stream did not contain valid UTF-8, using defaults"));
  EXPECT_TRUE(capture.contains(util::log::Level::Warn, "corva::settings",
                               "[SETTINGS] Kept the unreadable settings file as \"" + backup_path().string() + "\""));
  EXPECT_EQ(read_file(backup_path()), bytes);
  // Here the load leaves the file as it is, whereas a parse failure rewrites it with defaults.
  EXPECT_EQ(read_file(settings_path()), bytes);

  ASSERT_TRUE(save_settings_to(AppSettings::defaults(), folder_.path()).has_value());
  // The save has now replaced the original, so the backup is the one place where the bytes remain.
  EXPECT_EQ(read_file(backup_path()), bytes);
}

// A read while the application runs (the live record may differ from the file) changes nothing
// in the folder, whatever the file holds.
TEST_F(SettingsFileTest, ReadOnlyLoadsWriteNothing) {
  const struct {
    const char* label;
    std::string bytes;
    std::string hotkey;
  } cases[] = {
      {"does not parse", "{", "option+space"},
      {"not UTF-8", "{\"hotkey\": \"\xff\"}", "option+space"},
      {"an invalid field", R"({"hotkey": " ", "selected_language": "de"})", "option+space"},
      {"valid", R"({"hotkey": "f4"})", "f4"},
  };
  // A normal load would remove this name, so its presence afterwards shows that read-only mode
  // skips the clean-up too.
  const std::string leftover = ".settings.json.tmp-a1B2c3";
  for (const auto& c : cases) {
    write_file(settings_path(), c.bytes);
    write_file(folder_ / leftover, "{\"hotkey\": \"part");
    EXPECT_EQ(load_settings_from(folder_.path(), kNoEnv, SettingsLoadMode::ReadOnly).hotkey, c.hotkey) << c.label;
    EXPECT_EQ(read_file(settings_path()), c.bytes) << c.label;
    // The leading dot sorts before "s", hence this order. No backup may appear for the broken
    // cases either.
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{leftover, "settings.json"})) << c.label;
  }
}

TEST_F(SettingsFileTest, InvalidFieldsTakeTheirDefaultsAndTheFileStays) {
  // Two fields are invalid and two are valid. The invalid ones fall back one by one, so the
  // language and the gate level are kept.
  const std::string text =
      R"({"hotkey": "   ", "history_retention_days": 0, "selected_language": "de", "silence_gate_level": 50})";
  write_file(settings_path(), text);
  util::log::CaptureSink capture;
  const AppSettings loaded = load();
  AppSettings expected = AppSettings::defaults();
  // The text does not name this field, and a record read from a file then has it false; it is set
  // here instead of relying on defaults().
  expected.mute_while_recording = false;
  expected.selected_language = "de";
  expected.silence_gate_level = 50.0f;
  EXPECT_EQ(loaded, expected);
  EXPECT_TRUE(capture.contains(
      util::log::Level::Warn, "corva::settings",
      "[SETTINGS] Validation failed: Settings error: Hotkey cannot be empty, using defaults for invalid fields"));
  EXPECT_EQ(capture.count("Settings error: Hotkey cannot be empty"), 1u);
  // The file did parse, so it is neither backed up nor replaced, and the user can still correct
  // the bad values.
  EXPECT_EQ(read_file(settings_path()), text);
}

TEST_F(SettingsFileTest, OverridesApplyButAreNotWritten) {
  write_file(settings_path(), R"({"hotkey": "f1", "recording_mode": "toggle"})");
  util::log::CaptureSink capture;
  // An empty variable still counts as set: it replaces "f1" with an empty hotkey, although the
  // same value in the file would be swapped for the default. The value "Yes" leaves auto_paste
  // false.
  const AppSettings loaded =
      load_settings_from(folder_.path(), core::MapEnvironment{{"CORVA_HOTKEY", ""}, {"CORVA_AUTOPASTE", "Yes"}});
  EXPECT_EQ(loaded.hotkey, "");
  EXPECT_FALSE(loaded.auto_paste);
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings",
                               "[SETTINGS] Final settings loaded: hotkey=, recording_mode=Toggle, auto_paste=false"));
  EXPECT_EQ(read_file(settings_path()), R"({"hotkey": "f1", "recording_mode": "toggle"})");

  // The save gets no environment here, so it takes the empty hotkey as the record's own value and
  // refuses it.
  auto saved = save_settings_to(loaded, folder_.path());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(), "Hotkey cannot be empty");
}

// The environment's overrides are for this process: a save writes the file's own value in
// place of a field that still holds its override, and what the user changed since.
TEST_F(SettingsFileTest, SavesWriteTheFilesValuesInPlaceOfOverrides) {
  write_file(settings_path(), R"({"hotkey": "f1", "auto_paste": false, "model_path": "/models/a.bin"})");
  // The same environment goes to the load and to the save; the save needs it to recognise fields
  // that still hold an override.
  const core::MapEnvironment env{{"CORVA_HOTKEY", "f9"}, {"WHISPER_MODEL", "/tmp/trial.bin"}, {"CORVA_AUTOPASTE", "1"}};
  AppSettings live = load_settings_from(folder_.path(), env);
  ASSERT_EQ(live.hotkey, "f9");
  live.audio_feedback_volume = 0.25f;
  // The hotkey still equals its override "f9", so the file's "f1" is written. The volume has no
  // override, so 0.25 goes to disk.
  ASSERT_TRUE(save_settings_to(live, folder_.path(), env).has_value());
  AppSettings on_disk = load();
  EXPECT_EQ(on_disk.hotkey, "f1");
  EXPECT_EQ(on_disk.model_path, std::optional<std::string>("/models/a.bin"));
  EXPECT_FALSE(on_disk.auto_paste);
  EXPECT_EQ(on_disk.audio_feedback_volume, 0.25f);

  // "f2" differs from the override "f9", so it counts as the user's change and is written; the
  // model path still holds its override and keeps the file's value.
  live.hotkey = "f2";
  ASSERT_TRUE(save_settings_to(live, folder_.path(), env).has_value());
  on_disk = load();
  EXPECT_EQ(on_disk.hotkey, "f2");
  EXPECT_EQ(on_disk.model_path, std::optional<std::string>("/models/a.bin"));
}

// A caller that changes the file's record learns that the file cannot be read, instead of
// getting the defaults; nothing in the folder changes.
TEST_F(SettingsFileTest, LoadExistingFailsWhereTheFileCannotBeRead) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
    std::string error;
  } cases[] = {
      {"does not parse", [](const fs::path& p) { write_file(p, "{"); }, "Settings error: Parse error: "},
      {"not UTF-8", [](const fs::path& p) { write_file(p, "{\"hotkey\": \"\xff\"}"); },
       "Settings error: Failed to read file: stream did not contain valid UTF-8"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "Settings error: Failed to read file: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(settings_path());
    c.make(settings_path());
    const auto loaded = load_existing_settings_from(folder_.path(), kNoEnv);
    ASSERT_FALSE(loaded.has_value()) << c.label;
    // Just the start is compared, since the parser's own detail follows the parse error.
    EXPECT_TRUE(loaded.error().display().starts_with(c.error)) << c.label << ": " << loaded.error().display();
    // A backup or a restored file would show here; this load must leave both to the ordinary one.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"}) << c.label;
  }
  fs::remove_all(settings_path());
  // A missing file is not a failure: there is nothing that a later save could overwrite, so the
  // defaults are returned.
  EXPECT_EQ(load_existing_settings_from(folder_.path(), kNoEnv), AppSettings::defaults());
  write_file(settings_path(), R"({"hotkey": "f4"})");
  // Overrides apply on this path as well.
  EXPECT_EQ(load_existing_settings_from(folder_.path(), core::MapEnvironment{{"CORVA_AUTOPASTE", "no"}})->auto_paste,
            false);
}

// Saves replace the file while loads read it: every load must see one of the saved records
// (never a partial file), and the parse-failure path must never run.
TEST_F(SettingsFileTest, LoadsDuringSavesSeeWholeFilesOnly) {
  AppSettings first = AppSettings::defaults();
  first.hotkey = "ctrl+1";
  // Makes the two records very different in size, so a mixed or shortened file could not pass for
  // either of them.
  first.custom_words.assign(200, "a-long-word-that-makes-the-file-bigger");
  AppSettings second = AppSettings::defaults();
  second.hotkey = "ctrl+2";
  second.recording_mode = RecordingMode::Toggle;
  // Done before any thread starts, because a load that found no file would return defaults and be
  // counted as unexpected.
  ASSERT_TRUE(save_settings_to(first, folder_.path()).has_value());

  constexpr int kSaves = 150;
  constexpr int kLoadsPerReader = 150;
  std::atomic<int> unexpected_loads{0};
  std::atomic<bool> save_failed{false};
  std::thread writer([&] {
    for (int i = 0; i < kSaves; ++i) {
      // Even rounds write the second record and odd rounds the first, so the content changes with
      // every save. Loads also clear leftover temporary files; if one took the file of a running
      // save, that save could fail and would be noticed here.
      if (!save_settings_to(i % 2 == 0 ? second : first, folder_.path())) save_failed = true;
    }
  });
  std::vector<std::thread> readers;
  // Three readers make 450 loads in all against the writer's 150 saves.
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kLoadsPerReader; ++i) {
        const AppSettings loaded = load();
        if (loaded != first && loaded != second) ++unexpected_loads;
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();

  EXPECT_FALSE(save_failed);
  EXPECT_EQ(unexpected_loads, 0);
  // A load that met a broken file would have kept a copy, so the missing backup shows that this
  // path did not run.
  EXPECT_FALSE(fs::exists(backup_path()));
  const std::string final_text = read_file(settings_path());
  EXPECT_TRUE(final_text == to_pretty_json_text(first) || final_text == to_pretty_json_text(second));
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace corva::core
