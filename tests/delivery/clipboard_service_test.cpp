/*
 * Drives the clipboard service on a simulated desktop and checks the returned result, the text
 * left on the pasteboard and the keys that were posted. The fixture's make() builds a service on
 * the desktop's current platform, so a desktop has to be replaced before that call, while failures
 * meant for later steps are injected after it. A paste that cannot be carried out ends as Copied;
 * an error is returned when the service's own write fails. Further tests cover creation, settings
 * changes that build or drop the advanced paste manager, its fallback chains and the plain writer.
 */
#include "delivery/clipboard_service.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "delivery_sim_fixture.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using core::ClipboardHandling;
using core::PasteMethod;
using testing::SimDesktop;
using testing::UiStateRecorder;

constexpr std::string_view kTarget = "corva::clipboard";

class ClipboardServiceTest : public ::testing::Test {
 protected:
  // Some tests look for Debug lines, which the Info level would suppress. The level outlives a
  // single test, so TearDown sets it back to Info.
  void SetUp() override { util::log::set_max_level(util::log::Level::Debug); }
  void TearDown() override { util::log::set_max_level(util::log::Level::Info); }

  // Creates and initializes a service and hands its ownership to the caller. The auto_paste value
  // goes both to create() and into the settings, so the two agree. The expectations only record a
  // failure and do not stop the function, so a failed create() would still be dereferenced.
  std::unique_ptr<ClipboardService> make(PasteMethod method, ClipboardHandling handling = ClipboardHandling::DontModify,
                                         bool auto_paste = true) {
    core::AppSettings settings;
    settings.paste_method = method;
    settings.clipboard_handling = handling;
    settings.auto_paste = auto_paste;
    auto service = ClipboardService::create(auto_paste, desktop.platform());
    EXPECT_TRUE(service.has_value());
    EXPECT_TRUE((*service)->initialize(settings).has_value());
    return std::move(*service);
  }

  SimDesktop desktop;
  UiStateRecorder ui;
  util::log::CaptureSink sink;
};

// The added space keeps consecutive transcriptions apart. A text that already ends in white space
// gets none, and that includes the no-break space U+00A0, while an accented last letter does get
// one.
TEST_F(ClipboardServiceTest, AppendsOneSeparatingSpaceUnlessTheTextEndsInWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello world.", "Hello world. "},
      {"ends in space ", "ends in space "},
      {"tab\t", "tab\t"},
      {"newline\n", "newline\n"},
      {"", ""},
      {"nbsp\u00a0", "nbsp\u00a0"},
      {"\u00e9t\u00e9", "\u00e9t\u00e9 "},
  };
  // The method None never pastes, so the pasteboard shows the processed text directly. One service
  // handles all rows, which makes the empty row meaningful: it must replace the "newline" text
  // left by the row before it.
  auto service = make(PasteMethod::None);
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    ASSERT_EQ(service->process_transcription(input), InsertResult::Copied);
    EXPECT_EQ(desktop.pasteboard->text(), output);
  }
  // "Hello world." has 12 characters and the appended space makes 13, so the line reports the
  // lengths before and after processing.
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget,
                            "Processing transcription (input length: 12 chars, output length: 13 chars, "
                            "paste_method: None, clipboard_handling: DontModify)"));
}

// Each row gives a method, a handling and the auto-paste switch, followed by what must be seen
// afterwards.
TEST_F(ClipboardServiceTest, ResultFollowsPasteMethodAndClipboardHandling) {
  struct Case {
    PasteMethod method;
    ClipboardHandling handling;
    bool auto_paste;
    InsertResult result;
    std::string on_pasteboard;
    std::vector<std::string> ui_states;
    bool keystrokes;
  };
  // After a successful paste DontModify leaves "before" on the pasteboard and CopyToClipboard
  // leaves "Hi. ". With None the pasteboard is the only delivery, so the text stays there even
  // under DontModify. Direct posts no key events, and Smart pastes even when auto_paste is off.
  const Case cases[] = {
      {PasteMethod::None, ClipboardHandling::DontModify, true, InsertResult::Copied, "Hi. ", {}, false},
      {PasteMethod::Direct, ClipboardHandling::DontModify, true, InsertResult::Pasted, "before", {}, false},
      {PasteMethod::Direct, ClipboardHandling::CopyToClipboard, true, InsertResult::Pasted, "Hi. ", {}, false},
      {PasteMethod::Smart, ClipboardHandling::DontModify, true, InsertResult::Pasted, "before", {}, true},
      {PasteMethod::Smart, ClipboardHandling::DontModify, false, InsertResult::Pasted, "before", {}, true},
      {PasteMethod::CtrlV, ClipboardHandling::CopyToClipboard, true, InsertResult::Pasted, "Hi. ", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)) + " auto_paste=" + (c.auto_paste ? "on" : "off"));
    // Clears the pasteboard text and key events of the previous row. It has to come before make(),
    // which takes the platform from this desktop.
    desktop = SimDesktop{};
    desktop.pasteboard->set_text("before");
    auto service = make(c.method, c.handling, c.auto_paste);
    // Drops UI states recorded during set-up, so that the comparison below sees those of the
    // transcription alone.
    ui.clear();
    ASSERT_EQ(service->process_transcription("Hi."), c.result);
    EXPECT_EQ(desktop.pasteboard->text(), c.on_pasteboard);
    EXPECT_EQ(ui.states(), c.ui_states);
    EXPECT_EQ(desktop.keys->events().empty(), !c.keystrokes);
  }
}

// A desktop with no way to deliver keys, or one that does not take them: never "Pasted".
TEST_F(ClipboardServiceTest, KeysThatCannotBeDeliveredLeaveTheTextCopied) {
  struct Case {
    PasteMethod method;
    bool no_way;  // else the desktop refuses the chord
  };
  // The methods that paste by a key chord meet a refused chord; Smart and Direct also meet a
  // desktop where no key source can be created.
  const Case cases[] = {{PasteMethod::Smart, true},
                        {PasteMethod::Smart, false},
                        {PasteMethod::CtrlV, false},
                        {PasteMethod::ShiftInsert, false},
                        {PasteMethod::Direct, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)) + (c.no_way ? " no way" : " refused"));
    desktop = SimDesktop{};
    desktop.pasteboard->set_text("before");
    if (c.no_way)
      desktop.keys->set_source_fails(true);
    else
      desktop.keys->set_chord_failure("the desktop did not take the keys");
    auto service = make(c.method);
    ui.clear();
    ASSERT_EQ(service->process_transcription("Hi."), InsertResult::Copied);
    // The handling is DontModify, yet "before" is not put back: after a failed paste the
    // pasteboard is the only place from which the user can still get the text.
    EXPECT_EQ(desktop.pasteboard->text(), "Hi. ");
    // Exactly one "copied" state is expected, which tells the user to paste by hand. The plain
    // None method above reports Copied without any such state.
    EXPECT_EQ(ui.states(), std::vector<std::string>{"copied"});
  }
}

TEST_F(ClipboardServiceTest, SmartInsertErrorFallsBackToTheServicesOwnHandle) {
  auto service = make(PasteMethod::Smart);
  // Set after make(), so the handle the service opened at creation keeps working and only later
  // attempts to open the pasteboard fail. Smart insertion runs into that failure, and the service
  // then writes through its own handle.
  desktop.pasteboard->set_open_failure("pasteboard server gone");
  ASSERT_EQ(service->process_transcription("Hi."), InsertResult::Copied);
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kTarget, "Smart Insert failed: pasteboard server gone"));
  EXPECT_EQ(desktop.pasteboard->text(), "Hi. ");
}

TEST_F(ClipboardServiceTest, FailedOwnWritesAreTheOnlyErrors) {
  struct Case {
    PasteMethod method;
    ClipboardHandling handling;
    int failing_writes;
  };
  // "none": its one write; keep-in-clipboard: the second write after the paste (the first write
  // and the restore are skipped/passed by smart insertion).
  const Case cases[] = {{PasteMethod::None, ClipboardHandling::DontModify, -1},
                        {PasteMethod::Smart, ClipboardHandling::CopyToClipboard, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)));
    desktop = SimDesktop{};
    auto service = make(c.method, c.handling);
    if (c.method == PasteMethod::Smart) {
      // Writes start to fail when the Control key is released, which is the end of the paste
      // chord. The write before the paste therefore succeeds and the later one, which should keep
      // the text on the pasteboard, fails. Setting the failure up front would break the first
      // write instead.
      desktop.keys->on_post([board = desktop.pasteboard](const platform::PostedKeyEvent& e) {
        if (e.key == platform::Key::Control && !e.key_down) board->set_write_failure("read-only");
      });
    } else {
      // With None there is no paste to wait for, so the write fails from the start.
      desktop.pasteboard->set_write_failure("read-only", c.failing_writes);
    }
    auto result = service->process_transcription("Hi.");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Platform error: read-only");
  }
}

// Without a pasteboard there is no service at all, and the error names the step that failed ahead
// of the library's message.
TEST_F(ClipboardServiceTest, CreateFailsWhenThePasteboardCannotBeOpened) {
  desktop.pasteboard->set_open_failure("no pasteboard");
  auto service = ClipboardService::create(true, desktop.platform());
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().display(), "Platform error: Failed to initialize clipboard: no pasteboard");
}

// Smart works without an advanced manager, so the service holds none until the settings choose
// another method.
TEST_F(ClipboardServiceTest, SettingsChangesRebuildOrDropTheAdvancedManager) {
  auto service = make(PasteMethod::Smart);
  EXPECT_FALSE(service->advanced_paste_manager().has_value());
  core::AppSettings settings;
  settings.paste_method = PasteMethod::ShiftInsert;

  // Removes the lines logged during creation, so that those found below come from the settings
  // change.
  sink.clear();
  ASSERT_TRUE(service->on_settings_changed(settings).has_value());
  ASSERT_TRUE(service->advanced_paste_manager().has_value());
  EXPECT_EQ(service->advanced_paste_manager()->fallback_chain(),
            (std::vector<PasteMethod>{PasteMethod::Direct, PasteMethod::CtrlV}));
  EXPECT_TRUE(sink.contains(util::log::Level::Debug, kTarget, "  paste_method changed: Smart -> ShiftInsert"));
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, "corva::clipboard_advanced",
                    "AdvancedPasteManager initialized with method: ShiftInsert, fallback chain: [Direct, CtrlV]"));
  EXPECT_TRUE(sink.contains(util::log::Level::Debug, kTarget, "  AdvancedPasteManager reinitialized for ShiftInsert"));

  settings.paste_method = PasteMethod::Smart;
  // Going back to Smart must drop the manager. Keeping it would leave a fallback chain made for
  // ShiftInsert.
  ASSERT_TRUE(service->on_settings_changed(settings).has_value());
  EXPECT_FALSE(service->advanced_paste_manager().has_value());
  EXPECT_TRUE(sink.contains(util::log::Level::Debug, kTarget, "  AdvancedPasteManager disabled"));

  sink.clear();
  // The same settings a second time: a single Info line and nothing about changes. Debug logging
  // is on here, so a needless rebuild would show up in the count.
  ASSERT_TRUE(service->on_settings_changed(settings).has_value());
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget, "ClipboardService configuration updated"));
}

// In these rows a method does not appear in its own chain, since repeating what just failed gains
// nothing, and CtrlV comes last where there is a chain. Smart has an empty one.
TEST(AdvancedPasteManagerTest, FallbackChains) {
  const std::pair<PasteMethod, std::vector<PasteMethod>> cases[] = {
      {PasteMethod::ShiftInsert, {PasteMethod::Direct, PasteMethod::CtrlV}},
      {PasteMethod::Direct, {PasteMethod::ShiftInsert, PasteMethod::CtrlV}},
      {PasteMethod::NativeInjection, {PasteMethod::Direct, PasteMethod::ShiftInsert, PasteMethod::CtrlV}},
      {PasteMethod::Smart, {}},
  };
  for (const auto& [method, chain] : cases) EXPECT_EQ(AdvancedPasteManager(method).fallback_chain(), chain);
}

// The writer stores the text as given, without the separating space that the service adds.
TEST(ClipboardWriterTest, WritesPlainTextOrReportsTheLibraryMessage) {
  SimDesktop desktop;
  auto writer = ClipboardWriter::create(*desktop.pasteboard);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write("last transcription").has_value());
  EXPECT_EQ(desktop.pasteboard->text(), "last transcription");
  // The first writer is already open, so this affects the second create(). Its error is the
  // library's text alone, without the "Platform error: " prefix that the service puts in front.
  desktop.pasteboard->set_open_failure("no pasteboard");
  auto failed = ClipboardWriter::create(*desktop.pasteboard);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no pasteboard");
}

}  // namespace
}  // namespace corva::delivery
