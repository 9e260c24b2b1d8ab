// The RemoteDesktop portal's keyboard against a portal of the test's own: the session asked for at
// the first use and kept, a refusal kept against the pastes but not against the user's own ask,
// and the restore token kept across starts where the portal's version offers one.

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wayland/portal_keyboard.hpp"
#include "support/fake_remote_desktop_portal.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace corva::platform::wayland {
namespace {

using corva::testing::FakeRemoteDesktopPortal;

const Key kCtrl[] = {Key::Control};

// Neither the look for the portal nor the constructor opens a session: the count is still 0 before
// the loop. The first create_source opens one and the second reuses it, although the first source
// is gone by then.
TEST(PortalKeyboard, OneSessionAskedAtTheFirstUseCarriesEveryPaste) {
  FakeRemoteDesktopPortal portal;
  EXPECT_TRUE(portal_offers_keyboard(portal.client_bus()));
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->key_access(), KeyAccess::NotAsked);
  // Posting counts as possible before the desktop was asked; a refusal turns this off, as the next
  // test shows.
  EXPECT_TRUE(keyboard->may_post_events());
  EXPECT_EQ(portal.sessions_created(), 0);

  for (int paste = 0; paste < 2; ++paste) {
    auto source = keyboard->create_source();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->post_chord(kCtrl, Key::V).has_value());
  }
  EXPECT_EQ(keyboard->key_access(), KeyAccess::Granted);
  EXPECT_EQ(portal.sessions_created(), 1);
  // 29 is Control and 47 is V, and a minus marks the release. Control goes down first and comes up
  // last, so that V falls inside it; two pastes give the four entries twice.
  EXPECT_EQ(portal.keys(), (std::vector<int>{29, 47, -47, -29, 29, 47, -47, -29}));
}

TEST(PortalKeyboard, ARefusalIsKeptUntilTheUserAsksAgain) {
  FakeRemoteDesktopPortal portal;
  // The answer stays in force until another is set, so the first ask_key_access below is refused
  // as well.
  portal.answer_start(FakeRemoteDesktopPortal::kRefused);
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(keyboard->key_access(), KeyAccess::Refused);
  EXPECT_FALSE(keyboard->may_post_events());
  EXPECT_EQ(keyboard->unavailable_reason(),
            "the desktop refused this program's request to send keys (RemoteDesktop portal)");
  // The next paste does not ask the user again.
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(portal.sessions_created(), 1);

  // The user asks from the pages: the desktop is asked anew; still refused, then allowed.
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Refused);
  EXPECT_EQ(portal.sessions_created(), 2);
  portal.answer_start(FakeRemoteDesktopPortal::kGranted);
  // The first of these two calls opens the third session, after one for the refused create_source
  // and one for the refused ask. The second finds access granted and opens none.
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Granted);
  EXPECT_EQ(keyboard->ask_key_access(), KeyAccess::Granted);
  EXPECT_EQ(portal.sessions_created(), 3) << "a granted session is kept";
  auto source = keyboard->create_source();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->post_chord(kCtrl, Key::V).has_value());
  EXPECT_EQ(portal.keys(), (std::vector<int>{29, 47, -47, -29}));
}

// An ended session is neither a grant nor a refusal: access falls back to NotAsked, so a plain
// create_source asks again and no ask_key_access is needed in between.
TEST(PortalKeyboard, ASessionThatEndsWithoutAnAnswerIsAskedForAgainAtTheNextUse) {
  FakeRemoteDesktopPortal portal;
  portal.answer_start(FakeRemoteDesktopPortal::kEnded);
  auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus());
  EXPECT_EQ(keyboard->create_source(), nullptr);
  EXPECT_EQ(keyboard->key_access(), KeyAccess::NotAsked);
  // The reason is kept for display even though access reads NotAsked; the 2 in it is the response
  // that ended the portal's Start.
  EXPECT_EQ(keyboard->unavailable_reason(),
            "the RemoteDesktop portal's keyboard could not start: the portal's Start ended with 2");
  portal.answer_start(FakeRemoteDesktopPortal::kGranted);
  EXPECT_NE(keyboard->create_source(), nullptr);
  EXPECT_EQ(portal.sessions_created(), 2);
}

// One start of the program: what the portal answers, what SelectDevices must carry, what is
// stored after. An empty token is none.
struct ProgramStart {
  guint32 answer;
  std::string handed_out;
  // Whether SelectDevices must carry a persist mode; if not, its options are compared as a whole
  // list.
  bool persists;
  // The token SelectDevices must carry, left in the file by the start before or by stored_before.
  std::string offered;
  std::string stored_after;
};

struct RestoreTokenCase {
  const char* name;
  guint32 version;
  // Written to the token file before the first start; when empty, no file is made.
  std::string stored_before;
  std::vector<ProgramStart> starts;
};

// GoogleTest finds this function by its name and prints the case's name with it, instead of the
// bytes of the struct.
void PrintTo(const RestoreTokenCase& c, std::ostream* out) { *out << c.name; }

class PortalRestoreToken : public ::testing::TestWithParam<RestoreTokenCase> {};

constexpr guint32 kGranted = FakeRemoteDesktopPortal::kGranted;

TEST_P(PortalRestoreToken, IsSentStoredReplacedAndDroppedAcrossStarts) {
  const auto& c = GetParam();
  corva::testing::TempDir folder;
  const auto file = folder / kRestoreTokenFileName;
  // The token is stored through RestoreTokenFile itself, so the file has the form the keyboard
  // expects to read.
  if (!c.stored_before.empty()) ASSERT_TRUE(RestoreTokenFile(file).store(c.stored_before).has_value());
  FakeRemoteDesktopPortal portal;
  portal.set_version(c.version);
  for (std::size_t i = 0; i < c.starts.size(); ++i) {
    const auto& start = c.starts[i];
    SCOPED_TRACE("start " + std::to_string(i + 1));
    // Both the answer and the token must be set before create_source, which carries out the whole
    // exchange with the portal.
    portal.answer_start(start.answer);
    portal.hand_out_token(start.handed_out);
    // A new keyboard for each start, as after a restart of the program.
    auto keyboard = std::make_shared<PortalKeyboard>(portal.client_bus(), file);
    EXPECT_EQ(keyboard->create_source() != nullptr, start.answer == kGranted);

    const auto selections = portal.selections();
    // Each start selects devices exactly once, so the last entry belongs to this start.
    ASSERT_EQ(selections.size(), i + 1);
    const auto& sent = selections.back();
    if (start.persists) {
      // Mode 2 asks the portal to keep the permission until it is revoked.
      EXPECT_EQ(sent.persist_mode, std::optional<guint32>(2));
    } else {
      EXPECT_EQ(sent.options, (std::vector<std::string>{"handle_token", "types"}));
    }
    // Sending no token and expecting an empty one compare as equal here.
    EXPECT_EQ(sent.restore_token.value_or(""), start.offered);

    EXPECT_EQ(corva::testing::read_file(file), start.stored_after);
    struct stat info {};
    // The token stands for the user's permission to send keys, so its file must be open to the
    // owner alone, whatever the process's umask is.
    if (!start.stored_after.empty() && ::stat(file.c_str(), &info) == 0) EXPECT_EQ(info.st_mode & 0777, 0600U);
  }
}

// A token serves one start. In the three-start case the first sends none and stores t1, the second
// sends t1 and stores t2, the third sends t2 and stores t3. A start that brings no new token
// leaves nothing stored, whether it ended, was refused or was granted. The case names become part
// of the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Starts, PortalRestoreToken,
    ::testing::Values(
        RestoreTokenCase{
            "Version1SendsNoPersistOptionsAndLeavesTheFileAlone", 1, "kept", {{kGranted, "t1", false, "", "kept"}}},
        RestoreTokenCase{
            "Version2StoresTheTokenSendsItAfterARestartAndReplacesIt",
            2,
            "",
            {{kGranted, "t1", true, "", "t1"}, {kGranted, "t2", true, "t1", "t2"}, {kGranted, "t3", true, "t2", "t3"}}},
        RestoreTokenCase{"AFailedStartWithATokenDropsIt",
                         2,
                         "t1",
                         {{FakeRemoteDesktopPortal::kEnded, "", true, "t1", ""}, {kGranted, "t2", true, "", "t2"}}},
        RestoreTokenCase{
            "ARefusedStartWithATokenDropsIt", 2, "t1", {{FakeRemoteDesktopPortal::kRefused, "", true, "t1", ""}}},
        RestoreTokenCase{"AStartThatGivesNoNewTokenDropsTheSpentOne", 2, "t1", {{kGranted, "", true, "t1", ""}}}),
    [](const ::testing::TestParamInfo<RestoreTokenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corva::platform::wayland
