// scripts/sign-update with a key made by minisign itself: its signature verifies with the
// updater's verifier against minisign's own public-key file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/updater/minisign.hpp"
#include "support/temp_dir.hpp"
#include "util/process.hpp"
#include "support/read_file.hpp"

namespace corva::platform::minisign {
namespace {

using corva::testing::read_file;

// Three programs must agree on the formats here: minisign makes the key pair, the script signs
// with the secret key, and the updater's verifier checks the result with the public one.
TEST(SignUpdateScript, SignsAPackageThatTheUpdaterAccepts) {
  testing::TempDir folder;
  const auto pub = folder.path() / "key.pub";
  const auto sec = folder.path() / "key.sec";
  const auto package = folder.path() / "corvane";
  // The stream is a temporary that closes at the end of this statement, so the content is on disk
  // before the script reads it.
  std::ofstream(package) << "a new executable";
  auto& runner = util::system_process_runner();
  // `-W` makes a key without a password, so neither minisign nor the script has to prompt for one.
  auto made = runner.run({"minisign", {"-G", "-W", "-p", pub.string(), "-s", sec.string()}});
  if (!made || !made->success()) GTEST_SKIP() << "minisign is not available";

  const std::string script = std::string(CORVA_SOURCE_DIR) + "/scripts/sign-update";
  auto signed_package = runner.run(
      {script, {"--secret-key", sec.string(), "--target", "linux-x86_64", "--version", "1.0.16", package.string()}});
  ASSERT_TRUE(signed_package);
  ASSERT_TRUE(signed_package->success()) << signed_package->stderr_text;

  // Without a version or a target the package could not be installed; the script refuses to sign it.
  for (const std::vector<std::string>& refused : {
           std::vector<std::string>{"--secret-key", sec.string(), "--target", "linux-x86_64", package.string()},
           std::vector<std::string>{"--secret-key", sec.string(), "--version", "1.0.16", package.string()},
           std::vector<std::string>{"--secret-key", sec.string(), "--target", "x86 64", "--version", "1.0.16",
                                    package.string()},
       }) {
    auto run = runner.run({script, refused});
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->success()) << refused[2];
  }

  // The script ends its output with a newline, which is not part of the base64 text.
  std::string base64 = signed_package->stdout_text;
  while (!base64.empty() && base64.back() == '\n') base64.pop_back();
  auto signature = parse_signature(base64);
  ASSERT_TRUE(signature) << signature.error();
  // The package appears by its file name, without the folder. Minisign signs this comment as well,
  // so the version and target cannot be changed without breaking the signature.
  EXPECT_EQ(signature->trusted_comment, "file:corvane target:linux-x86_64 version:1.0.16");
  EXPECT_EQ(trusted_comment_field(signature->trusted_comment, "version"), "1.0.16");
  EXPECT_EQ(trusted_comment_field(signature->trusted_comment, "target"), "linux-x86_64");
  auto key = parse_public_key(read_file(pub));
  ASSERT_TRUE(key) << key.error();
  auto verifier = Verifier::begin(*key, *signature);
  ASSERT_TRUE(verifier) << verifier.error();
  const std::string content = read_file(package);
  // The content may come in pieces; here the whole file is one. The verdict comes from finish,
  // after the last piece.
  verifier->update(std::span<const char>(content.data(), content.size()));
  EXPECT_TRUE(verifier->finish());
}

}  // namespace
}  // namespace corva::platform::minisign
