/*
 * Runs the history commands against a real database file in the test's data folder and checks the
 * replies, log lines and "history-updated" events they produce. Each test first fills the store
 * through its own history manager and then calls a command by name, so the two meet only in
 * "history.db". Failures are provoked from outside, by spoiling a stored row or by putting a
 * folder where the database file belongs.
 */
#include "page_fixture.hpp"

#include "delivery/history_manager.hpp"
#include "util/sqlite.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::Reply;

class HistoryCommandsTest : public testing::PageCommandsTest {
 protected:
  // Stores `count` dictations "text 0" .. "text N-1"; the last is the newest.
  void store_dictations(int count) {
    // The manager lives only for this helper, so the commands see the records through the file,
    // not through a shared object. An ASSERT here leaves just the helper; the test goes on.
    auto history = delivery::HistoryManager::create(data.path() / "history.db");
    ASSERT_TRUE(history.has_value());
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(history->add_record_with_context("text " + std::to_string(i), "", 1000, "en", "Editor", "editor",
                                                   std::nullopt));
    }
  }
  std::vector<std::string> texts(const Reply& reply) {
    std::vector<std::string> out;
    // A failed reply gives an empty list, so a comparison reports a mismatch instead of reading a
    // value that is not there.
    if (!reply) return out;
    for (const auto& entry : *reply) out.push_back(entry.at("text").get<std::string>());
    return out;
  }
};

TEST_F(HistoryCommandsTest, PagesNewestFirstWithLimitAndOffset) {
  // With 55 records and a default page of 50, the first page runs from "text 54" down to "text 5".
  store_dictations(55);
  const auto first_page = call("get_history");
  ASSERT_TRUE(first_page.has_value());
  ASSERT_EQ(first_page->size(), 50u);
  EXPECT_EQ(texts(first_page).front(), "text 54");
  EXPECT_EQ(texts(first_page).back(), "text 5");
  // Offset 3 skips texts 54, 53 and 52.
  EXPECT_EQ(texts(call("get_history", json::parse(R"({"limit": 2, "offset": 3})"))),
            (std::vector<std::string>{"text 51", "text 50"}));
  // A null limit means the default, not zero; only the two oldest records remain after offset 53.
  EXPECT_EQ(texts(call("get_history", json::parse(R"({"limit": null, "offset": 53})"))),
            (std::vector<std::string>{"text 1", "text 0"}));
  // An offset equal to the record count is an empty page, not an error.
  EXPECT_EQ(call("get_history", json::parse(R"({"offset": 55})")), Reply(json::array()));
  EXPECT_EQ(call("get_history", json::parse(R"({"limit": 0})")), Reply(json::array()));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib::commands::content_commands",
                            "[VEXA] get_history called with limit: 2, offset: 3"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib::commands::content_commands",
                            "[VEXA] Returning 2 history entries"));
}

TEST_F(HistoryCommandsTest, EntriesCarryTheRecordForm) {
  store_dictations(1);
  const auto reply = call("get_history");
  ASSERT_TRUE(reply.has_value());
  const json& entry = reply->at(0);
  for (const char* key : {"id", "text", "timestamp", "audio_file_path", "duration_ms", "language", "saved",
                          "window_title", "process_name", "browser_url"})
    EXPECT_TRUE(entry.contains(key)) << key;
  EXPECT_EQ(entry.at("window_title"), "Editor");
  EXPECT_EQ(entry.at("browser_url"), nullptr);
}

TEST_F(HistoryCommandsTest, ClearHistoryRepliesTheCountAndAnnouncesIt) {
  store_dictations(3);
  EXPECT_EQ(call("clear_history"), Reply(json(3)));
  EXPECT_EQ(call("get_history"), Reply(json::array()));
  EXPECT_EQ(call("clear_history"), Reply(json(0)));
  // Clearing an already empty store announces itself too, hence two events.
  ASSERT_EQ(events("history-updated").size(), 2u);
  EXPECT_EQ(events("history-updated")[0].payload, json(nullptr));
  EXPECT_TRUE(logs.contains_text("[VEXA] Cleared 3 history entries"));

  // The records are already gone when the event fails, so the reply stays the count and the
  // failure is just a warning.
  shell->fail_emit_of("history-updated", "no web view");
  store_dictations(1);
  EXPECT_EQ(call("clear_history"), Reply(json(1)));
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva_vexa_lib::commands::content_commands",
                            "Failed to emit history-updated after clear_history: no web view"));
}

TEST_F(HistoryCommandsTest, StoreFailuresCarryTheirContext) {
  store_dictations(1);
  {
    // The inner scope closes this connection before the command opens the file. The text in the
    // timestamp column makes reading the row fail.
    auto connection = util::sqlite::Connection::open(data.path() / "history.db");
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection->execute("UPDATE transcriptions SET timestamp = 'yesterday'").has_value());
  }
  const auto broken = call("get_history");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("Failed to get history: ")) << broken.error();

  std::filesystem::remove(data.path() / "history.db");
  // A folder under the database's name cannot be opened as a database. The failed clear must not
  // announce a change.
  std::filesystem::create_directory(data.path() / "history.db");
  const auto unopenable = call("clear_history");
  ASSERT_FALSE(unopenable.has_value());
  EXPECT_TRUE(unopenable.error().starts_with("Failed to initialize history manager: ")) << unopenable.error();
  EXPECT_TRUE(events("history-updated").empty());
}

}  // namespace
}  // namespace corva::commands
