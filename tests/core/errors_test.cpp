/*
 * Pins the texts, kinds, causes and log lines of the error types, mostly through tables with one
 * row per variant. An error has a display form for messages and a debug form that shows its
 * structure. Direct constructors such as Config build a value silently, while the lowercase ones
 * such as config also log it. The context tests show that added text goes into the message where a
 * variant has one, is dropped where there is no room for it, and turns an SQLite error into a
 * Database error. Log checks rely on a capture sink and on the maximum log level, which outlives a
 * single test.
 */
#include "core/errors.hpp"

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace corva::core {
namespace {

using K = CorvaError::Kind;

// Restores the maximum log level when the scope ends, including when a failed ASSERT returns
// early. It must be created before the level is changed, because it saves the value found at
// construction.
struct LevelGuard {
  util::log::Level saved = util::log::max_level();
  ~LevelGuard() { util::log::set_max_level(saved); }
};

TEST(CorvaError, DisplayAndDebugOfEveryVariant) {
  // 2067 is an extended SQLite code: its low byte, 2067 & 0xff = 19, is the primary constraint
  // code, which the debug form names ConstraintViolation while keeping the full number as
  // extended_code.
  const SqliteError sqlite = SqliteError::from_code(2067, "UNIQUE constraint failed: t.id");
  // The expected texts are complete literals, so a change in wording, quoting or escaping shows up
  // here. In the debug form a quote inside a message is escaped, so bad "x" appears with
  // backslashes.
  const struct {
    CorvaError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {CorvaError::Io(IoError::from_errno(ENOENT)), "IO error: No such file or directory (os error 2)",
       "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
      {CorvaError::Sqlite(sqlite), "SQLite error: UNIQUE constraint failed: t.id",
       "Sqlite(SqliteFailure(Error { code: ConstraintViolation, extended_code: 2067 }, Some(\"UNIQUE constraint "
       "failed: t.id\")))"},
      {CorvaError::SettingsError("bad \"x\""), "Settings error: bad \"x\"", "SettingsError(\"bad \\\"x\\\"\")"},
      {CorvaError::AudioDeviceError("m"), "Audio device error: m", "AudioDeviceError(\"m\")"},
      {CorvaError::AudioRecordingError("m"), "Audio recording error: m", "AudioRecordingError(\"m\")"},
      {CorvaError::TranscriptionError("m"), "Transcription error: m", "TranscriptionError(\"m\")"},
      {CorvaError::HotkeyRegistrationFailed(), "Hotkey registration failed", "HotkeyRegistrationFailed"},
      {CorvaError::ClipboardError("m"), "Clipboard error: m", "ClipboardError(\"m\")"},
      {CorvaError::NoMicrophoneFound(), "No microphone found", "NoMicrophoneFound"},
      {CorvaError::Audio("m"), "Audio error: m", "Audio(\"m\")"},
      {CorvaError::Database("m"), "Database error: m", "Database(\"m\")"},
      {CorvaError::AudioEncoding("m"), "Audio encoding error: m", "AudioEncoding(\"m\")"},
      {CorvaError::FileSystem("m"), "File system error: m", "FileSystem(\"m\")"},
      {CorvaError::Migration("m"), "Migration error: m", "Migration(\"m\")"},
      {CorvaError::Config("m"), "Configuration error: m", "Config(\"m\")"},
      {CorvaError::Platform("m"), "Platform error: m", "Platform(\"m\")"},
      {CorvaError::Llm("m"), "LLM error: m", "Llm(\"m\")"},
      {CorvaError::AccessibilityPermissionDenied(), "Accessibility permission denied", "AccessibilityPermissionDenied"},
      {CorvaError::MicrophonePermissionDenied(), "Microphone permission denied", "MicrophonePermissionDenied"},
      {CorvaError::SmartFeatures(SmartFeaturesError::VocabularyError("v")),
       "Smart features error: Vocabulary management error: v", "SmartFeatures(VocabularyError(\"v\"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    // Formatting through fmt must give the display text, not the debug one.
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
  }
}

TEST(SmartFeaturesError, DisplayAndDebug) {
  // Variants with a single text print it in parentheses in the debug form; those with named
  // fields, PasteMethodFailed and UIAutomationTimeout, print braces and field names.
  const struct {
    SmartFeaturesError error;
    const char* display;
    const char* debug;
  } cases[] = {
      {SmartFeaturesError::HookInitializationFailed("t"), "Failed to initialize input hooks: t",
       "HookInitializationFailed(\"t\")"},
      {SmartFeaturesError::HookRegistrationFailed("t"), "Failed to register keyboard hook: t",
       "HookRegistrationFailed(\"t\")"},
      {SmartFeaturesError::PasteMethodFailed("ctrl_v", "timeout"), "Paste method \"ctrl_v\" failed: timeout",
       "PasteMethodFailed { method: \"ctrl_v\", reason: \"timeout\" }"},
      {SmartFeaturesError::UIAutomationTimeout(180), "UI Automation timeout after 180ms",
       "UIAutomationTimeout { timeout_ms: 180 }"},
      {SmartFeaturesError::ContextExtractionFailed("t"), "Context extraction failed: t",
       "ContextExtractionFailed(\"t\")"},
      {SmartFeaturesError::ComInitFailed("t"), "COM initialization failed: t", "ComInitFailed(\"t\")"},
      {SmartFeaturesError::VocabularyError("t"), "Vocabulary management error: t", "VocabularyError(\"t\")"},
      {SmartFeaturesError::TriggerDetectionError("t"), "Advanced trigger detection error: t",
       "TriggerDetectionError(\"t\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// HotkeyRegistration reads "Hotkey registration failed: t" here, with the detail, whereas the
// CorvaError variant for a failed hotkey carries no text.
TEST(PlatformError, Display) {
  using corva::core::error::PlatformError;
  EXPECT_EQ(PlatformError::MacOs("t").display(), "macOS error: t");
  EXPECT_EQ(PlatformError::Windows("t").display(), "Windows error: t");
  EXPECT_EQ(PlatformError::CrossPlatform("t").display(), "Cross-platform error: t");
  EXPECT_EQ(PlatformError::Audio("t").display(), "Audio error: t");
  EXPECT_EQ(PlatformError::Clipboard("t").display(), "Clipboard error: t");
  EXPECT_EQ(PlatformError::HotkeyRegistration("t").display(), "Hotkey registration failed: t");
  EXPECT_EQ(PlatformError::NotSupported("t").display(), "Not supported: t");
}

TEST(CorvaError, AreaConstructorsLogTheirDisplayOnceUnderTheErrorsTarget) {
  // Pairs each logging constructor with the kind it must yield and the prefix its display must
  // start with. Note that settings yields the kind SettingsError, although the other names match
  // directly.
  const struct {
    std::function<CorvaError(std::string_view)> make;
    K kind;
    const char* prefix;
  } cases[] = {
      {CorvaError::file_system, K::FileSystem, "File system error: "},
      {CorvaError::audio, K::Audio, "Audio error: "},
      {CorvaError::config, K::Config, "Configuration error: "},
      {CorvaError::platform, K::Platform, "Platform error: "},
      {CorvaError::settings, K::SettingsError, "Settings error: "},
      {CorvaError::database, K::Database, "Database error: "},
      {CorvaError::audio_encoding, K::AudioEncoding, "Audio encoding error: "},
      {CorvaError::migration, K::Migration, "Migration error: "},
  };
  for (const auto& c : cases) {
    // A new sink for each row, so the count of one below covers this constructor call alone.
    util::log::CaptureSink capture;
    const CorvaError error = c.make("No Whisper model path found");
    const std::string expected = std::string(c.prefix) + "No Whisper model path found";
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.display(), expected);
    // Exactly one record: a constructor that logged twice, or called another logging one, would
    // fail here.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_TRUE(capture.contains(util::log::Level::Error, "corva::errors", expected));
  }
  util::log::CaptureSink capture;
  (void)CorvaError::Config("direct");  // direct construction is not logged
  EXPECT_TRUE(capture.records().empty());
}

TEST(CorvaError, ContextOnTextVariantsPrefixesTheMessage) {
  // The list deduces a single element type, so these constructors must keep one common signature;
  // an overload or a different parameter type on any of them stops this loop from compiling.
  for (auto make : {CorvaError::SettingsError, CorvaError::AudioDeviceError, CorvaError::AudioRecordingError,
                    CorvaError::TranscriptionError, CorvaError::ClipboardError, CorvaError::Audio, CorvaError::Database,
                    CorvaError::AudioEncoding, CorvaError::FileSystem, CorvaError::Migration, CorvaError::Config,
                    CorvaError::Platform, CorvaError::Llm}) {
    const CorvaError original = make("old");
    // Context is added to a copy, which leaves the original available for comparing kinds.
    const CorvaError result = CorvaError(original).context("ctx");
    EXPECT_EQ(result.kind(), original.kind());
    // The new text goes in front, joined by a colon and a space: "old" with "ctx" becomes "ctx:
    // old".
    EXPECT_EQ(result.message(), "ctx: old");
    EXPECT_FALSE(result.has_cause());
  }
}

TEST(CorvaError, ContextOnPayloadlessVariantsDropsTheContext) {
  // These variants have no message to prefix, so the result must equal the original and the added
  // text is lost.
  for (auto make : {CorvaError::HotkeyRegistrationFailed, CorvaError::NoMicrophoneFound,
                    CorvaError::AccessibilityPermissionDenied, CorvaError::MicrophonePermissionDenied}) {
    const CorvaError original = make();
    EXPECT_EQ(CorvaError(original).context("ctx"), original);
  }
  EXPECT_EQ(CorvaError::HotkeyRegistrationFailed().context("C").display(), "Hotkey registration failed");
}

TEST(CorvaError, ContextOnIoKeepsTheKindAndRewritesTheMessage) {
  // EACCES is error 13 in the expected text. Its system message becomes "Failed to open settings:
  // Permission denied (os error 13)", and the display then puts "IO error: " before that.
  const CorvaError result = CorvaError(IoError::from_errno(EACCES)).context("Failed to open settings");
  ASSERT_EQ(result.kind(), K::Io);
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(result.io_error(), nullptr);
  // Code that branches on the kind keeps working after context has been added.
  EXPECT_EQ(result.io_error()->kind, IoErrorKind::PermissionDenied);
  EXPECT_EQ(result.display(), "IO error: Failed to open settings: Permission denied (os error 13)");
  EXPECT_TRUE(result.has_cause());
  // std::get throws if the cause holds another alternative, so this also checks that the cause is
  // the I/O error, already carrying the rewritten message.
  EXPECT_EQ(std::get<const IoError*>(result.cause())->display(),
            "Failed to open settings: Permission denied (os error 13)");
}

TEST(CorvaError, ContextOnSqliteBecomesADatabaseErrorWithoutCause) {
  // Starts with a cause, so its absence after context comes from the conversion and not from how
  // the error was built.
  const CorvaError sqlite = CorvaError(SqliteError::from_code(1, "no such table: t"));
  EXPECT_TRUE(sqlite.has_cause());
  const CorvaError result = CorvaError(sqlite).context("C");
  // Callers that look for the SQLite kind must do so before adding context; afterwards only the
  // message text remains, as "C: no such table: t".
  EXPECT_EQ(result.kind(), K::Database);
  EXPECT_EQ(result.display(), "Database error: C: no such table: t");
  EXPECT_FALSE(result.has_cause());
}

TEST(CorvaError, ContextOnSmartFeaturesChangesTheInnerError) {
  // Takes the inner error by value and moves it into the wrapper, so each call below starts from
  // an untouched error.
  const auto wrap = [](SmartFeaturesError e) { return CorvaError(std::move(e)).context("C"); };
  EXPECT_EQ(wrap(SmartFeaturesError::ComInitFailed("x")).display(),
            "Smart features error: COM initialization failed: C: x");
  // Context goes to the reason, "timeout" becoming "C: timeout", while the method stays ctrl_v so
  // that it can still be compared.
  const CorvaError paste = wrap(SmartFeaturesError::PasteMethodFailed("ctrl_v", "timeout"));
  EXPECT_EQ(paste.display(), "Smart features error: Paste method \"ctrl_v\" failed: C: timeout");
  EXPECT_EQ(paste.smart_features_error()->method(), "ctrl_v");
  // This variant holds just a number, so there is no text to extend and the context disappears.
  EXPECT_EQ(wrap(SmartFeaturesError::UIAutomationTimeout(180)).display(),
            "Smart features error: UI Automation timeout after 180ms");
  EXPECT_TRUE(paste.has_cause());
}

TEST(CorvaError, ContextLogsOnlyWhenDebugLinesAreOn) {
  LevelGuard guard;
  util::log::CaptureSink capture;
  // Info shuts out debug lines, so adding context must leave the sink empty.
  util::log::set_max_level(util::log::Level::Info);
  (void)CorvaError::Config("m").context("first");
  EXPECT_TRUE(capture.records().empty());
  util::log::set_max_level(util::log::Level::Debug);
  (void)CorvaError::Config("m").context("second");
  EXPECT_TRUE(capture.contains(util::log::Level::Debug, "corva::errors", "Adding error context: second"));
}

// The SQLite variant, the third that wraps another error, has its cause checked in the SQLite
// context test above.
TEST(CorvaError, OnlyTheThreeWrappingVariantsHaveACause) {
  EXPECT_TRUE(CorvaError(IoError::custom(IoErrorKind::Other, "x")).has_cause());
  EXPECT_TRUE(CorvaError(SmartFeaturesError::ComInitFailed("x")).has_cause());
  EXPECT_FALSE(CorvaError::Config("x").has_cause());
  EXPECT_FALSE(CorvaError::NoMicrophoneFound().has_cause());
}

TEST(ErrorValues, IoAndSqliteTexts) {
  EXPECT_EQ(IoError::custom(IoErrorKind::InvalidData, "bad").display(), "bad");
  // A custom error has no system code, so its debug form shows the kind and text instead of the Os
  // form.
  EXPECT_EQ(IoError::custom(IoErrorKind::InvalidData, "bad").debug(), "Custom { kind: InvalidData, error: \"bad\" }");
  EXPECT_EQ(IoError::from_errno(EEXIST).kind, IoErrorKind::AlreadyExists);
  // With an empty message the text is made from the code itself, here 5 and SQLite's own wording
  // for it.
  EXPECT_EQ(SqliteError::from_code(5, "").display(), "Error code 5: database is locked");
  // An error raised without an SQLite result code shows as Other with its text.
  EXPECT_EQ(SqliteError::layer("Query returned no rows").debug(), "Other(\"Query returned no rows\")");
  EXPECT_EQ(POISONED_LOCK_TEXT, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace corva::core
