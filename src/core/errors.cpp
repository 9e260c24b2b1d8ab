/*
 * Builds the core's error values and renders each as a display text or as a debug text that names
 * its variant. The lower-case area constructors log what they build, while the constructors named
 * after variants stay silent. For a CorvaError, rendering and adding context follow the same path:
 * look for a wrapped lower-level error first, then for a kind that carries a message, and treat
 * the rest as kinds with a fixed text. Adding context consumes the error and returns the extended
 * one, so callers can chain it as the error travels outwards.
 */
#include "core/errors.hpp"

#include <fmt/format.h>

#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::core {

// ---- SmartFeaturesError ----

using SK = SmartFeaturesError::Kind;

SmartFeaturesError SmartFeaturesError::HookInitializationFailed(std::string text) {
  return {SK::HookInitializationFailed, std::move(text)};
}
SmartFeaturesError SmartFeaturesError::HookRegistrationFailed(std::string text) {
  return {SK::HookRegistrationFailed, std::move(text)};
}
// The reason goes into the common text field, so text() and with_context treat it like any other
// message; the method name is kept apart and never gets a context prefix.
SmartFeaturesError SmartFeaturesError::PasteMethodFailed(std::string method, std::string reason) {
  SmartFeaturesError e{SK::PasteMethodFailed, std::move(reason)};
  e.method_ = std::move(method);
  return e;
}
// The text stays empty because both renderings are built from the number alone.
SmartFeaturesError SmartFeaturesError::UIAutomationTimeout(std::uint64_t timeout_ms) {
  SmartFeaturesError e{SK::UIAutomationTimeout, {}};
  e.timeout_ms_ = timeout_ms;
  return e;
}
SmartFeaturesError SmartFeaturesError::ContextExtractionFailed(std::string text) {
  return {SK::ContextExtractionFailed, std::move(text)};
}
SmartFeaturesError SmartFeaturesError::ComInitFailed(std::string text) { return {SK::ComInitFailed, std::move(text)}; }
SmartFeaturesError SmartFeaturesError::VocabularyError(std::string text) {
  return {SK::VocabularyError, std::move(text)};
}
SmartFeaturesError SmartFeaturesError::TriggerDetectionError(std::string text) {
  return {SK::TriggerDetectionError, std::move(text)};
}

// Returns the bare variant name, which debug() also uses as its head. The switch has no default,
// so a new kind needs its own case here; the return after it covers only values outside the
// enumerators.
std::string_view kind_name(SmartFeaturesError::Kind kind) {
  switch (kind) {
    case SK::HookInitializationFailed: return "HookInitializationFailed";
    case SK::HookRegistrationFailed: return "HookRegistrationFailed";
    case SK::PasteMethodFailed: return "PasteMethodFailed";
    case SK::UIAutomationTimeout: return "UIAutomationTimeout";
    case SK::ContextExtractionFailed: return "ContextExtractionFailed";
    case SK::ComInitFailed: return "ComInitFailed";
    case SK::VocabularyError: return "VocabularyError";
    case SK::TriggerDetectionError: return "TriggerDetectionError";
  }
  return "";
}

// Puts a fixed phrase per kind in front of the stored text. ComInitFailed("busy") gives "COM
// initialization failed: busy", and a timeout of 500 gives "UI Automation timeout after 500ms".
std::string SmartFeaturesError::display() const {
  switch (kind_) {
    case SK::HookInitializationFailed: return "Failed to initialize input hooks: " + text_;
    case SK::HookRegistrationFailed: return "Failed to register keyboard hook: " + text_;
    case SK::PasteMethodFailed: return "Paste method " + util::debug_str(method_) + " failed: " + text_;
    case SK::UIAutomationTimeout: return fmt::format("UI Automation timeout after {}ms", timeout_ms_);
    case SK::ContextExtractionFailed: return "Context extraction failed: " + text_;
    case SK::ComInitFailed: return "COM initialization failed: " + text_;
    case SK::VocabularyError: return "Vocabulary management error: " + text_;
    case SK::TriggerDetectionError: return "Advanced trigger detection error: " + text_;
  }
  return text_;
}

// Kinds with named fields are written with braces, which fmt needs doubled in the format string: a
// timeout of 500 gives "UIAutomationTimeout { timeout_ms: 500 }". The other kinds share the
// default form, name and text in parentheses.
std::string SmartFeaturesError::debug() const {
  switch (kind_) {
    case SK::PasteMethodFailed:
      return fmt::format("PasteMethodFailed {{ method: {}, reason: {} }}", util::debug_str(method_),
                         util::debug_str(text_));
    case SK::UIAutomationTimeout: return fmt::format("UIAutomationTimeout {{ timeout_ms: {} }}", timeout_ms_);
    default: return fmt::format("{}({})", kind_name(kind_), util::debug_str(text_));
  }
}

// The context lands behind the fixed phrase of display(): HookRegistrationFailed("busy") with
// context "startup" shows as "Failed to register keyboard hook: startup: busy". A timeout is
// skipped because its display never shows the text, so a prefix would only make it unequal to the
// same timeout without context.
SmartFeaturesError SmartFeaturesError::with_context(std::string_view context) && {
  if (kind_ != SK::UIAutomationTimeout) text_ = fmt::format("{}: {}", context, text_);
  return std::move(*this);
}

// ---- CorvaError ----

using K = CorvaError::Kind;

namespace {

// Tells whether message_ carries the error's content. The listed kinds either wrap another error
// or have a fixed text. A new kind falls under default and counts as a text kind, so one without a
// message must be added to the list.
bool is_text_kind(K kind) {
  switch (kind) {
    case K::Io:
    case K::Sqlite:
    case K::HotkeyRegistrationFailed:
    case K::NoMicrophoneFound:
    case K::AccessibilityPermissionDenied:
    case K::MicrophonePermissionDenied:
    case K::SmartFeatures: return false;
    default: return true;
  }
}

// Entries ending in ": " are prefixes that display() completes with a message or a wrapped error's
// text. The four without a colon are whole texts and belong to kinds that is_text_kind rejects, so
// nothing is appended to them.
std::string_view area_text(K kind) {
  switch (kind) {
    case K::Io: return "IO error: ";
    case K::Sqlite: return "SQLite error: ";
    case K::SettingsError: return "Settings error: ";
    case K::AudioDeviceError: return "Audio device error: ";
    case K::AudioRecordingError: return "Audio recording error: ";
    case K::TranscriptionError: return "Transcription error: ";
    case K::HotkeyRegistrationFailed: return "Hotkey registration failed";
    case K::ClipboardError: return "Clipboard error: ";
    case K::NoMicrophoneFound: return "No microphone found";
    case K::Audio: return "Audio error: ";
    case K::Database: return "Database error: ";
    case K::AudioEncoding: return "Audio encoding error: ";
    case K::FileSystem: return "File system error: ";
    case K::Migration: return "Migration error: ";
    case K::Config: return "Configuration error: ";
    case K::Platform: return "Platform error: ";
    case K::Llm: return "LLM error: ";
    case K::AccessibilityPermissionDenied: return "Accessibility permission denied";
    case K::MicrophonePermissionDenied: return "Microphone permission denied";
    case K::SmartFeatures: return "Smart features error: ";
  }
  return "";
}

}  // namespace

// These names go into debug() as they are, so renaming one changes the debug text of its errors.
std::string_view kind_name(CorvaError::Kind kind) {
  switch (kind) {
    case K::Io: return "Io";
    case K::Sqlite: return "Sqlite";
    case K::SettingsError: return "SettingsError";
    case K::AudioDeviceError: return "AudioDeviceError";
    case K::AudioRecordingError: return "AudioRecordingError";
    case K::TranscriptionError: return "TranscriptionError";
    case K::HotkeyRegistrationFailed: return "HotkeyRegistrationFailed";
    case K::ClipboardError: return "ClipboardError";
    case K::NoMicrophoneFound: return "NoMicrophoneFound";
    case K::Audio: return "Audio";
    case K::Database: return "Database";
    case K::AudioEncoding: return "AudioEncoding";
    case K::FileSystem: return "FileSystem";
    case K::Migration: return "Migration";
    case K::Config: return "Config";
    case K::Platform: return "Platform";
    case K::Llm: return "Llm";
    case K::AccessibilityPermissionDenied: return "AccessibilityPermissionDenied";
    case K::MicrophonePermissionDenied: return "MicrophonePermissionDenied";
    case K::SmartFeatures: return "SmartFeatures";
  }
  return "";
}

// Logs the display text and not the bare message, so the area shows in the log: file_system("disk
// full") logs "File system error: disk full". Context added later isn't part of this entry.
CorvaError CorvaError::logged(Kind kind, std::string_view message) {
  CorvaError error(kind, std::string(message));
  util::log::error(ERRORS_LOG_TARGET, "{}", error.display());
  return error;
}

CorvaError CorvaError::file_system(std::string_view message) { return logged(K::FileSystem, message); }
CorvaError CorvaError::audio(std::string_view message) { return logged(K::Audio, message); }
CorvaError CorvaError::config(std::string_view message) { return logged(K::Config, message); }
CorvaError CorvaError::platform(std::string_view message) { return logged(K::Platform, message); }
CorvaError CorvaError::settings(std::string_view message) { return logged(K::SettingsError, message); }
CorvaError CorvaError::database(std::string_view message) { return logged(K::Database, message); }
CorvaError CorvaError::audio_encoding(std::string_view message) { return logged(K::AudioEncoding, message); }
CorvaError CorvaError::migration(std::string_view message) { return logged(K::Migration, message); }

// The three wrapping constructors set kind and payload together and leave message_ empty. The
// accessors look at the payload and the switches at the kind, so the two must agree.
CorvaError::CorvaError(IoError error) : kind_(K::Io), payload_(std::move(error)) {}
CorvaError::CorvaError(SqliteError error) : kind_(K::Sqlite), payload_(std::move(error)) {}
CorvaError::CorvaError(SmartFeaturesError error) : kind_(K::SmartFeatures), payload_(std::move(error)) {}

CorvaError CorvaError::Io(IoError error) { return CorvaError(std::move(error)); }
CorvaError CorvaError::Sqlite(SqliteError error) { return CorvaError(std::move(error)); }
CorvaError CorvaError::SmartFeatures(SmartFeaturesError error) { return CorvaError(std::move(error)); }
CorvaError CorvaError::SettingsError(std::string m) { return {K::SettingsError, std::move(m)}; }
CorvaError CorvaError::AudioDeviceError(std::string m) { return {K::AudioDeviceError, std::move(m)}; }
CorvaError CorvaError::AudioRecordingError(std::string m) { return {K::AudioRecordingError, std::move(m)}; }
CorvaError CorvaError::TranscriptionError(std::string m) { return {K::TranscriptionError, std::move(m)}; }
// Kinds with a fixed text get an empty message; display() and debug() wouldn't show one.
CorvaError CorvaError::HotkeyRegistrationFailed() { return {K::HotkeyRegistrationFailed, {}}; }
CorvaError CorvaError::ClipboardError(std::string m) { return {K::ClipboardError, std::move(m)}; }
CorvaError CorvaError::NoMicrophoneFound() { return {K::NoMicrophoneFound, {}}; }
CorvaError CorvaError::Audio(std::string m) { return {K::Audio, std::move(m)}; }
CorvaError CorvaError::Database(std::string m) { return {K::Database, std::move(m)}; }
CorvaError CorvaError::AudioEncoding(std::string m) { return {K::AudioEncoding, std::move(m)}; }
CorvaError CorvaError::FileSystem(std::string m) { return {K::FileSystem, std::move(m)}; }
CorvaError CorvaError::Migration(std::string m) { return {K::Migration, std::move(m)}; }
CorvaError CorvaError::Config(std::string m) { return {K::Config, std::move(m)}; }
CorvaError CorvaError::Platform(std::string m) { return {K::Platform, std::move(m)}; }
CorvaError CorvaError::Llm(std::string m) { return {K::Llm, std::move(m)}; }
CorvaError CorvaError::AccessibilityPermissionDenied() { return {K::AccessibilityPermissionDenied, {}}; }
CorvaError CorvaError::MicrophonePermissionDenied() { return {K::MicrophonePermissionDenied, {}}; }

// The pointers refer into this object's own payload, so they must not be used after the error is
// destroyed or assigned to. With nothing wrapped the result holds monostate at index 0, which
// has_cause() tests for.
CorvaError::Cause CorvaError::cause() const {
  if (const auto* e = io_error()) return e;
  if (const auto* e = sqlite_error()) return e;
  if (const auto* e = smart_features_error()) return e;
  return std::monostate{};
}

// Wrapped errors add their own display text to the area prefix, so a smart-features timeout of 500
// reads "Smart features error: UI Automation timeout after 500ms". Config("bad path") reads
// "Configuration error: bad path".
std::string CorvaError::display() const {
  std::string out(area_text(kind_));
  if (const auto* e = io_error()) return out + e->display();
  if (const auto* e = sqlite_error()) return out + e->display();
  if (const auto* e = smart_features_error()) return out + e->display();
  if (is_text_kind(kind_)) out += message_;
  return out;
}

// Nests the debug text of a wrapped error, as in "SmartFeatures(UIAutomationTimeout { timeout_ms:
// 500 })". Kinds with a fixed text give the name alone, without parentheses.
std::string CorvaError::debug() const {
  const std::string_view name = kind_name(kind_);
  if (const auto* e = io_error()) return fmt::format("{}({})", name, e->debug());
  if (const auto* e = sqlite_error()) return fmt::format("{}({})", name, e->debug());
  if (const auto* e = smart_features_error()) return fmt::format("{}({})", name, e->debug());
  if (is_text_kind(kind_)) return fmt::format("{}({})", name, util::debug_str(message_));
  return std::string(name);
}

// Later context goes in front of earlier: Config("bad path") given "load" and then "startup"
// displays as "Configuration error: startup: load: bad path". Kinds with a fixed text come back
// unchanged, though the debug line is still logged.
CorvaError CorvaError::context(std::string_view context) && {
  util::log::debug(ERRORS_LOG_TARGET, "Adding error context: {}", context);
  // The new IoError keeps the old one's kind, so callers can still branch on it; its text is now
  // the context followed by the old display text.
  if (const auto* e = io_error())
    return CorvaError(IoError::custom(e->kind, fmt::format("{}: {}", context, e->display())));
  // This changes the kind from Sqlite to Database. Only the display text of the SqliteError
  // survives, so sqlite_error() and cause() find nothing afterwards; code that needs the original
  // must inspect it before adding context.
  if (const auto* e = sqlite_error()) return {K::Database, fmt::format("{}: {}", context, e->display())};
  // Needs the mutable get_if, since with_context consumes the error it is called on.
  if (auto* e = std::get_if<SmartFeaturesError>(&payload_)) return CorvaError(std::move(*e).with_context(context));
  if (is_text_kind(kind_)) message_ = fmt::format("{}: {}", context, message_);
  return std::move(*this);
}

}  // namespace corva::core

namespace corva::core::error {

// Some prefixes, such as "Audio error: " and "Clipboard error: ", are the same as those of
// CorvaError, so the text alone doesn't tell which type an error had.
std::string PlatformError::display() const {
  switch (kind_) {
    case Kind::MacOs: return "macOS error: " + text_;
    case Kind::Windows: return "Windows error: " + text_;
    case Kind::CrossPlatform: return "Cross-platform error: " + text_;
    case Kind::Audio: return "Audio error: " + text_;
    case Kind::Clipboard: return "Clipboard error: " + text_;
    case Kind::HotkeyRegistration: return "Hotkey registration failed: " + text_;
    case Kind::NotSupported: return "Not supported: " + text_;
  }
  return text_;
}

}  // namespace corva::core::error
