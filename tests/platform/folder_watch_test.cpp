#include "platform/folder_watch.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace corva::platform {
namespace {

namespace fs = std::filesystem;

// Runs this thread's main context until `done` holds; a watch that never reports fails the test
// after 20 s instead of hanging it.
template <typename Done>
bool iterate_until(Done done) {
  bool expired = false;
  const guint limit = g_timeout_add_seconds(
      20,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(limit);
  return !expired;
}

// Entries created, finished, renamed and removed are reported by name.
TEST(FolderWatch, ReportsEntriesThatAppearFinishMoveAndLeave) {
  const corva::testing::TempDir folder;
  std::multiset<std::string> names;
  auto watch = watch_folder(folder.path(), [&names](std::string_view name) { names.emplace(name); });
  ASSERT_TRUE(watch.has_value()) << watch.error();

  std::ofstream(folder.path() / "model.bin.part") << "part";
  ASSERT_TRUE(iterate_until([&] { return names.count("model.bin.part") >= 2; }));  // created, then written
  fs::rename(folder.path() / "model.bin.part", folder.path() / "model.bin");
  ASSERT_TRUE(iterate_until([&] { return names.contains("model.bin"); }));
  fs::remove(folder.path() / "model.bin");
  ASSERT_TRUE(iterate_until([&] { return names.count("model.bin") >= 2; }));
}

}  // namespace
}  // namespace corva::platform
