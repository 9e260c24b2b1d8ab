/*
 * Defines error classes that pair a kind with the data that kind needs, and the Result alias that
 * carries the main one. CorvaError is what core operations return: it holds a message, a wrapped
 * I/O, SQLite or smart-features error, or nothing beyond its kind. Implicit conversions let
 * lower-level errors be returned directly where a Result is expected. PlatformError stands apart,
 * with no conversion into CorvaError here. Streams and fmt both print the display text, so debug()
 * has to be called by name.
 */
#pragma once
// The error types of the core. Errors are values carried in std::expected; they leave the core
// as their display texts.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "util/error_values.hpp"
#include "util/sqlite_error.hpp"
#include "util/poisonable.hpp"

namespace corva::core {

using util::IoError;
using util::IoErrorKind;
using util::SqliteError;

// Display and debug texts of a poisoned lock.
inline constexpr std::string_view POISONED_LOCK_TEXT = util::POISONED_LOCK_TEXT;
inline constexpr std::string_view POISON_ERROR_DEBUG = util::POISON_ERROR_DEBUG;

// Log target shared by the area constructors and by context().
inline constexpr std::string_view ERRORS_LOG_TARGET = "corva::errors";

// One class for all variants, with fields that only some of them use. The constructor is private,
// so new values come from the factories, which fill just the fields their kind needs.
class SmartFeaturesError {
 public:
  // A new kind needs a factory and cases in kind_name and display(); debug() needs one only if the
  // kind has more than a single text.
  enum class Kind {
    HookInitializationFailed,
    HookRegistrationFailed,
    PasteMethodFailed,
    UIAutomationTimeout,
    ContextExtractionFailed,
    ComInitFailed,
    VocabularyError,
    TriggerDetectionError,
  };

  [[nodiscard]] static SmartFeaturesError HookInitializationFailed(std::string text);
  [[nodiscard]] static SmartFeaturesError HookRegistrationFailed(std::string text);
  [[nodiscard]] static SmartFeaturesError PasteMethodFailed(std::string method, std::string reason);
  [[nodiscard]] static SmartFeaturesError UIAutomationTimeout(std::uint64_t timeout_ms);
  [[nodiscard]] static SmartFeaturesError ContextExtractionFailed(std::string text);
  [[nodiscard]] static SmartFeaturesError ComInitFailed(std::string text);
  [[nodiscard]] static SmartFeaturesError VocabularyError(std::string text);
  [[nodiscard]] static SmartFeaturesError TriggerDetectionError(std::string text);

  Kind kind() const { return kind_; }
  // The text of a text variant; the reason of PasteMethodFailed; empty for UIAutomationTimeout.
  const std::string& text() const { return text_; }
  const std::string& method() const { return method_; }     // PasteMethodFailed only
  std::uint64_t timeout_ms() const { return timeout_ms_; }  // UIAutomationTimeout only

  // Text with a fixed phrase per kind, also used by the stream operator and the fmt formatter.
  std::string display() const;
  std::string debug() const;
  // The same error with context + ": " in front of its text (UIAutomationTimeout unchanged).
  [[nodiscard]] SmartFeaturesError with_context(std::string_view context) &&;

  // Compares all fields, including those the kind doesn't use. This works because the factories
  // leave unused fields at their defaults; one that stored something extra would make equal errors
  // differ.
  bool operator==(const SmartFeaturesError&) const = default;

 private:
  SmartFeaturesError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  // Decides which of the fields below carry meaning.
  Kind kind_;
  std::string text_;
  std::string method_;
  std::uint64_t timeout_ms_ = 0;
};

// The kind falls into one of three groups: wrapping kinds keep their data in the payload, text
// kinds in the message, and the remaining ones have neither. Code that adds a kind must place it
// in one group and keep constructors, is_text_kind and area_text in step.
class CorvaError {
 public:
  // Being a scoped enum, it can use the same names as the static factories below and as the
  // wrapped types.
  enum class Kind {
    Io,
    Sqlite,
    SettingsError,
    AudioDeviceError,
    AudioRecordingError,
    TranscriptionError,
    HotkeyRegistrationFailed,
    ClipboardError,
    NoMicrophoneFound,
    Audio,
    Database,
    AudioEncoding,
    FileSystem,
    Migration,
    Config,
    Platform,
    Llm,
    AccessibilityPermissionDenied,
    MicrophonePermissionDenied,
    SmartFeatures,
  };

  // Area constructors: each logs the new error's display text once at error level under
  // "corva::errors".
  [[nodiscard]] static CorvaError file_system(std::string_view message);
  [[nodiscard]] static CorvaError audio(std::string_view message);
  [[nodiscard]] static CorvaError config(std::string_view message);
  [[nodiscard]] static CorvaError platform(std::string_view message);
  // Yields the SettingsError variant; there is no kind called Settings.
  [[nodiscard]] static CorvaError settings(std::string_view message);
  [[nodiscard]] static CorvaError database(std::string_view message);
  [[nodiscard]] static CorvaError audio_encoding(std::string_view message);
  [[nodiscard]] static CorvaError migration(std::string_view message);

  // Direct constructors of each variant (not logged), named as the variants.
  [[nodiscard]] static CorvaError Io(IoError error);
  [[nodiscard]] static CorvaError Sqlite(SqliteError error);
  [[nodiscard]] static CorvaError SettingsError(std::string message);
  [[nodiscard]] static CorvaError AudioDeviceError(std::string message);
  [[nodiscard]] static CorvaError AudioRecordingError(std::string message);
  [[nodiscard]] static CorvaError TranscriptionError(std::string message);
  // Takes no message because the display text is fixed; details about the cause must be logged
  // separately.
  [[nodiscard]] static CorvaError HotkeyRegistrationFailed();
  [[nodiscard]] static CorvaError ClipboardError(std::string message);
  [[nodiscard]] static CorvaError NoMicrophoneFound();
  [[nodiscard]] static CorvaError Audio(std::string message);
  [[nodiscard]] static CorvaError Database(std::string message);
  [[nodiscard]] static CorvaError AudioEncoding(std::string message);
  [[nodiscard]] static CorvaError FileSystem(std::string message);
  [[nodiscard]] static CorvaError Migration(std::string message);
  [[nodiscard]] static CorvaError Config(std::string message);
  [[nodiscard]] static CorvaError Platform(std::string message);
  [[nodiscard]] static CorvaError Llm(std::string message);
  [[nodiscard]] static CorvaError AccessibilityPermissionDenied();
  [[nodiscard]] static CorvaError MicrophonePermissionDenied();
  [[nodiscard]] static CorvaError SmartFeatures(SmartFeaturesError error);

  // The automatic conversions of a passed-on lower-level error.
  CorvaError(IoError error);             // NOLINT(google-explicit-constructor)
  // Being implicit, these let a function returning Result<T> write return std::unexpected(error)
  // with a lower-level error. The conversion itself logs nothing.
  CorvaError(SqliteError error);         // NOLINT(google-explicit-constructor)
  CorvaError(SmartFeaturesError error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  // The message of a text variant; empty otherwise.
  const std::string& message() const { return message_; }
  // This accessor and the next two return null unless the error wraps that very type. The pointer
  // refers into this object, so don't keep one taken from a temporary.
  const IoError* io_error() const { return std::get_if<IoError>(&payload_); }
  const SqliteError* sqlite_error() const { return std::get_if<SqliteError>(&payload_); }
  const SmartFeaturesError* smart_features_error() const { return std::get_if<SmartFeaturesError>(&payload_); }

  // The wrapped error (Io, Sqlite, SmartFeatures), as a pointer to one of the three.
  using Cause = std::variant<std::monostate, const IoError*, const SqliteError*, const SmartFeaturesError*>;
  Cause cause() const;
  // Index 0 is monostate, so it must stay the first alternative of Cause.
  bool has_cause() const { return cause().index() != 0; }

  std::string display() const;
  // Names the variant and includes the debug text of a wrapped error.
  std::string debug() const;

  // Puts `context` + ": " in front of the message (see the rules per variant in errors.cpp).
  // Logs "Adding error context: " + context at debug level.
  [[nodiscard]] CorvaError context(std::string_view context) &&;

  // Wrapped errors are compared by value too, so both sides must agree in kind, message and
  // payload.
  bool operator==(const CorvaError&) const = default;

 private:
  using Payload = std::variant<std::monostate, IoError, SqliteError, SmartFeaturesError>;
  // Leaves the payload at monostate, so it must not be given one of the three wrapping kinds:
  // display() would then print a prefix with nothing after it.
  CorvaError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  [[nodiscard]] static CorvaError logged(Kind kind, std::string_view message);

  Kind kind_;
  std::string message_;
  // Holds an error exactly for the kinds Io, Sqlite and SmartFeatures; cause() and the accessors
  // rely on this and don't check kind_.
  Payload payload_;
};

// Both overloads return views of string literals, which stay valid for the whole run.
std::string_view kind_name(CorvaError::Kind kind);
std::string_view kind_name(SmartFeaturesError::Kind kind);

// The result of a fallible core operation.
template <class T = void>
using Result = std::expected<T, CorvaError>;

inline std::ostream& operator<<(std::ostream& out, const CorvaError& e) { return out << e.display(); }
inline std::ostream& operator<<(std::ostream& out, const SmartFeaturesError& e) { return out << e.display(); }

}  // namespace corva::core

namespace corva::core::error {

// A kind and one text, without wrapped errors or context. Every kind carries a text, so display()
// needs no special cases.
class PlatformError {
 public:
  enum class Kind { MacOs, Windows, CrossPlatform, Audio, Clipboard, HotkeyRegistration, NotSupported };

  [[nodiscard]] static PlatformError MacOs(std::string text) { return {Kind::MacOs, std::move(text)}; }
  [[nodiscard]] static PlatformError Windows(std::string text) { return {Kind::Windows, std::move(text)}; }
  [[nodiscard]] static PlatformError CrossPlatform(std::string text) { return {Kind::CrossPlatform, std::move(text)}; }
  [[nodiscard]] static PlatformError Audio(std::string text) { return {Kind::Audio, std::move(text)}; }
  [[nodiscard]] static PlatformError Clipboard(std::string text) { return {Kind::Clipboard, std::move(text)}; }
  [[nodiscard]] static PlatformError HotkeyRegistration(std::string text) {
    return {Kind::HotkeyRegistration, std::move(text)};
  }
  [[nodiscard]] static PlatformError NotSupported(std::string text) { return {Kind::NotSupported, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string display() const;

  bool operator==(const PlatformError&) const = default;

 private:
  // Private, so code outside the class has to name the kind through a factory.
  PlatformError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const PlatformError& e) { return out << e.display(); }

}  // namespace corva::core::error

// `{}` in fmt formats an error's display text.
template <>
struct fmt::formatter<corva::core::CorvaError> : fmt::formatter<std::string_view> {
  // Parsing is inherited from the string_view formatter, so string specs such as a width work on
  // errors as well. The temporary display string lives until the call returns, which is long
  // enough for the view.
  auto format(const corva::core::CorvaError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
template <>
struct fmt::formatter<corva::core::SmartFeaturesError> : fmt::formatter<std::string_view> {
  auto format(const corva::core::SmartFeaturesError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
template <>
struct fmt::formatter<corva::core::error::PlatformError> : fmt::formatter<std::string_view> {
  auto format(const corva::core::error::PlatformError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
