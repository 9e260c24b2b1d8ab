/*
 * Checks that private text is taken out of log lines: dictated text, window and process names,
 * device names, user folders and URL queries. Tables pair an input with its expected output, for
 * single lines, whole contents, home folders and mailto encoding. The table tests pass the home
 * folders explicitly, so the account running them does not change the result. The last test runs a
 * whole dictation and redacts the log it produced, which ties the rules to the wording the code
 * really logs.
 */
#include <gtest/gtest.h>

#include "delivery/coordinator_harness.hpp"
#include "shell/redaction.hpp"
#include "shell/redaction_mailto.hpp"
#include "support/scoped_env.hpp"

namespace corva::shell::redaction {
namespace {

// One input and its expected output. The content and mailto tables use it as well, so `line` may
// hold several lines and `redacted` may hold encoded text.
struct LineCase {
  std::string line;
  std::string redacted;
};

// With no home folders given, only the fixed path patterns such as /Users/ and /home/ apply.
const HomeFolders kNoHomes{};

// A rule between two markers needs both: without the end marker the line stays as it is. A rule
// that redacts to the end of the line leaves it alone if nothing follows the marker. The end
// marker can be longer than a quote, so the apostrophe in 'Studio's Mic' does not end the name
// early. The output device and clamshell rules keep the Some("...") around the name, while the
// plain microphone rule replaces it as well.
TEST(RedactionTest, LinesComeOutAsTheRulesSay) {
  // After "Transcription completed: " a length is harmless and is kept, but only as a number that
  // fits 64 unsigned bits followed by " chars". 18446744073709551615 is the largest such number
  // and stays; one more no longer fits and is treated as dictated text, as are -1 and "42
  // characters". A leading plus sign is accepted.
  const std::vector<LineCase> cases = {
      {"Transcription processed successfully: \"Buy milk\" (result: Pasted)",
       "Transcription processed successfully: \"[REDACTED_TRANSCRIPTION_TEXT]\" (result: Pasted)"},
      {"Transcription processed successfully: \"no end marker",
       "Transcription processed successfully: \"no end marker"},
      {"Context captured: window='Mail', process='Mail'",
       "Context captured: window='[REDACTED_CONTEXT]', process='[REDACTED_CONTEXT]'"},
      {"[CONTEXT] Captured: window='Inbox', process='Mail' url=None",
       "[CONTEXT] Captured: window='[REDACTED_CONTEXT]', process='[REDACTED_CONTEXT]' url=None"},
      {"Transcription complete (legacy): hello", "Transcription complete (legacy): [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Processing transcription result: hello", "Processing transcription result: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Transcription completed: 42 chars", "Transcription completed: 42 chars"},
      {"Transcription completed: +42 chars", "Transcription completed: +42 chars"},
      {"Transcription completed: 18446744073709551615 chars", "Transcription completed: 18446744073709551615 chars"},
      {"Transcription completed: 18446744073709551616 chars", "Transcription completed: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Transcription completed: -1 chars", "Transcription completed: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Transcription completed: 42 characters", "Transcription completed: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Transcription completed: hello world", "Transcription completed: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Transcription text: ", "Transcription text: "},
      {"Transcription text: the secret", "Transcription text: [REDACTED_TRANSCRIPTION_TEXT]"},
      {"Found microphone: Ann's AirPods (default: true)", "Found microphone: [REDACTED_DEVICE] (default: true)"},
      {"Found output device: Desk Speakers (default: false)",
       "Found output device: [REDACTED_DEVICE] (default: false)"},
      {"AudioService: Selected microphone 'Gone Mic' was not found. Falling back to default input device.",
       "AudioService: Selected microphone '[REDACTED_DEVICE]' was not found. Falling back to default input device."},
      {"[VEXA] update_setting called: key=selected_microphone, value=String(\"Ann Mic\")",
       "[VEXA] update_setting called: key=selected_microphone, value=String(\"[REDACTED_DEVICE]\")"},
      {"[SETTINGS] Setting output device to: Some(\"Desk\")",
       "[SETTINGS] Setting output device to: Some(\"[REDACTED_DEVICE]\")"},
      {"[SETTINGS] Setting clamshell microphone to: Some(\"Dock\")",
       "[SETTINGS] Setting clamshell microphone to: Some(\"[REDACTED_DEVICE]\")"},
      {"AudioService: Using selected microphone 'Studio's Mic' (48000 Hz)",
       "AudioService: Using selected microphone '[REDACTED_DEVICE]' (48000 Hz)"},
      {"AudioService: Using default microphone 'Built-in'",
       "AudioService: Using default microphone '[REDACTED_DEVICE]'"},
      {"AudioService: Using default microphone without quote", "AudioService: Using default microphone without quote"},
      {"[SETTINGS] Setting microphone to: Some(\"Ann Mic\")", "[SETTINGS] Setting microphone to: [REDACTED_DEVICE]"},
      {"[SETTINGS] Setting microphone to: ", "[SETTINGS] Setting microphone to: "},
      {"log at /Users/ann/Library/Logs", "log at /Users/[REDACTED_USER]/Library/Logs"},
      {"home is /Users/ann", "home is /Users/[REDACTED_USER]"},
      {"/Users/ann/a and /Users/bob/b", "/Users/[REDACTED_USER]/a and /Users/[REDACTED_USER]/b"},
      {"/Users//x", "/Users/[REDACTED_USER]/x"},
      {"C:\\Users\\ann\\AppData", "C:\\Users\\[REDACTED_USER]\\AppData"},
      {"model \"/home/ann/.local/share/Corvane/models/ggml-small.bin\"",
       "model \"/home/[REDACTED_USER]/.local/share/Corvane/models/ggml-small.bin\""},
      {"/var/home/ann/x and /home/bob", "/var/home/[REDACTED_USER]/x and /home/[REDACTED_USER]"},
      {"GET https://api.example.com/v1/updates?token=abc&x=1 done",
       "GET https://api.example.com/v1/updates?REDACTED_QUERY done"},
      {"(http://host/p?q=1) next", "(http://host/p?REDACTED_QUERY) next"},
      {"see https://host/path#frag and 'http://h/?a'", "see https://host/path#frag and 'http://h/?REDACTED_QUERY'"},
      {"https://h/p?q=1\u00a0after", "https://h/p?REDACTED_QUERY\u00a0after"},
      {"nothing to redact here", "nothing to redact here"},
  };
  // In the path rows a user name runs to the next separator or the end of the line, each
  // occurrence in a line is replaced, and an empty name still gets the placeholder. In the URL
  // rows the query runs from the question mark to white space, a quote or a closing parenthesis,
  // which is kept; the no-break space counts as white space. A URL with a fragment but no query is
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(redact_diagnostics_log_line(c.line, kNoHomes), c.redacted) << c.line;
}

// CR LF becomes LF, but a lone CR without a line feed is kept as text. A final line feed is
// neither added nor lost, so "a\r\nb" ends without one and "a\r\nb\r\n" ends with one. Empty
// content stays empty and does not turn into one blank line.
TEST(RedactionTest, ContentKeepsLinesAndOneFinalLineFeed) {
  const std::vector<LineCase> cases = {
      {"", ""},
      {"\n", "\n"},
      {"a\n", "a\n"},
      {"a\r\nb", "a\nb"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r", "a\r"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"Transcription text: x\r\nok", "Transcription text: [REDACTED_TRANSCRIPTION_TEXT]\nok"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_diagnostics_log_content(c.line, kNoHomes), c.redacted) << c.line;
}

// nullopt means that nothing was replaced. The end marker is looked for only after the start
// marker: "a]b[x" holds both, but in the wrong order, so it does not match.
TEST(RedactionTest, PrimitivesReportUnchangedText) {
  EXPECT_EQ(redact_between_markers_with_replacement("a[x]b", "[", "]", "R"), "a[R]b");
  EXPECT_EQ(redact_between_markers_with_replacement("a]b[x", "[", "]", "R"), std::nullopt);
  EXPECT_EQ(redact_suffix_after_marker("no marker", "m: "), std::nullopt);
  EXPECT_EQ(redact_user_path_pattern("/Users/ann", "/Users/", '/'), "/Users/[REDACTED_USER]");
}

TEST(RedactionTest, TheRunningUsersHomeFolderIsRedactedWhereverItAppears) {
  const HomeFolders homes{{"/root", "/srv/users/ann"}};
  const std::vector<LineCase> cases = {
      {"settings at /root/.local/share/Corvane", "settings at /[REDACTED_USER]/.local/share/Corvane"},
      {"home='/root'", "home='/[REDACTED_USER]'"},
      {"file:///root/x", "file:///[REDACTED_USER]/x"},
      {"/rootfs/x and /srv/root/x and /root2", "/rootfs/x and /srv/root/x and /root2"},
      {"/srv/users/ann/models and /srv/users/anna", "/srv/users/[REDACTED_USER]/models and /srv/users/anna"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_diagnostics_log_line(c.line, homes), c.redacted) << c.line;
}

TEST(RedactionTest, HomeFoldersComeFromTheEnvironment) {
  corva::testing::ScopedEnv home("HOME", "/var/home/zed/");
  const HomeFolders homes = running_user_home_folders();
  ASSERT_FALSE(homes.paths.empty());
  // The trailing slash is taken off; the stored path ends with the user's name, the part that is
  // replaced.
  EXPECT_EQ(homes.paths.front(), "/var/home/zed");
  EXPECT_EQ(redact_diagnostics_log_line("/var/home/zed/x"), "/var/home/[REDACTED_USER]/x");

  // The root folder has no last part to replace and is the start of every absolute path, so it
  // must not count as a home folder.
  corva::testing::ScopedEnv root("HOME", "/");
  EXPECT_TRUE(running_user_home_folders().paths.empty());
}

// Letters, digits and the signs - . _ ~ stay as they are; other bytes become %XX. A space becomes
// %20 and not a plus sign, CR LF becomes the single %0A, and a character outside ASCII is encoded
// byte by byte, so U+00E9 gives %C3%A9.
TEST(RedactionTest, MailtoEncoding) {
  const std::vector<LineCase> cases = {
      {"a b\r\nc~", "a%20b%0Ac~"}, {"\u00e9", "%C3%A9"},     {"&", "%26"}, {"+", "%2B"},
      {"A-z.0_9", "A-z.0_9"},      {"/:@?", "%2F%3A%40%3F"},
  };
  for (const auto& c : cases) EXPECT_EQ(logging::percent_encode_for_mailto(c.line), c.redacted) << c.line;
}

// The log lines our own code writes during a whole dictation (the coordinator on a sim desktop),
// written as the log file writes them and redacted as the archive does: nothing of the
// transcript, the device name or the user's folder may survive.
TEST(RedactionTest, AWholeDictationsLogKeepsNothingPrivate) {
  using delivery::testing::CoordinatorHarness;
  // The apostrophe is the same sign as the quotes the log puts around the name, so a rule that
  // stopped at the first quote would let "Studio Mic" through.
  const std::string device = "Ann's Studio Mic";
  const std::string transcript = "Meet Priya at the harbour";
  CoordinatorHarness h;
  platform::audio::SimDeviceSpec spec;
  spec.name = device;
  spec.blocks = platform::audio::split_into_blocks(h.samples, CoordinatorHarness::kFramesPerBlock);
  h.mic = std::make_shared<platform::audio::SimAudioDevice>(std::move(spec));
  h.settings.selected_microphone = device;
  h.script_segments({" " + transcript});
  // The device, the settings and the scripted segments are in place before this call, ahead of the
  // coordinator's first event.
  h.build();
  ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Start}).has_value());
  // Stop is sent only after all blocks have come in. The paste and the flushed persistence are
  // awaited as well before the log is read, so that lines from that later work are in it.
  ASSERT_TRUE(h.wait_for_all_blocks());
  ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value());
  ASSERT_TRUE(h.wait_for_paste());
  h.flush_persistence();

  std::string log_text;
  for (const auto& record : h.sink.records()) {
    log_text += fmt::format("[2026-03-07][10:00:00.000][{}] [{}] {}\r\n", util::log::level_name(record.level),
                            record.target, record.message);
  }
  // The data folder stands in for a home folder outside /home.
  const std::string folder = h.data.path().string();
  const std::string folder_name = h.data.path().filename().string();
  // These three guard the test itself: if the transcript, device or folder had not been logged at
  // all, finding none of them after redaction would prove nothing.
  ASSERT_NE(log_text.find(transcript), std::string::npos);
  ASSERT_NE(log_text.find(device), std::string::npos);
  ASSERT_NE(log_text.find(folder), std::string::npos);

  const std::string redacted = redact_diagnostics_log_content(log_text, HomeFolders{{folder}});
  std::size_t start = 0;
  // The log text ends with a line feed and the redaction keeps it, so find has a match for each
  // line and `end` is never npos.
  while (start < redacted.size()) {
    const auto end = redacted.find('\n', start);
    const std::string_view line = std::string_view(redacted).substr(start, end - start);
    // Single words are looked for instead of the full phrases, so a name or transcript that was
    // only partly redacted fails as well.
    EXPECT_EQ(line.find("Priya"), std::string_view::npos) << line;
    EXPECT_EQ(line.find("Studio Mic"), std::string_view::npos) << line;
    EXPECT_EQ(line.find(folder_name), std::string_view::npos) << line;
    start = end + 1;
  }
  // The redacted lines must still be there: dropping them altogether would pass the loop above,
  // but leave a log of no use.
  EXPECT_NE(redacted.find("Transcription processed successfully: \"[REDACTED_TRANSCRIPTION_TEXT]\" (result: Pasted)"),
            std::string::npos);
  EXPECT_NE(redacted.find("Context captured: window='[REDACTED_CONTEXT]', process='[REDACTED_CONTEXT]'"),
            std::string::npos);
  EXPECT_NE(redacted.find("AudioService: Using selected microphone '[REDACTED_DEVICE]'"), std::string::npos);
  EXPECT_EQ(redacted.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace corva::shell::redaction
