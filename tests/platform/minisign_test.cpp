// Minisign verification: good signatures in both forms, and each way a signature can fail.

#include <gtest/gtest.h>

#include "platform/updater/minisign.hpp"
#include "support/minisign_test_key.hpp"

namespace corva::platform::minisign {
namespace {

// Runs the full chain of key, signature, begin, update and finish. The first error is returned
// unchanged, so a test can tell by its text which stage refused.
std::expected<void, std::string> verify(const std::string& public_key, const std::string& signature,
                                        std::string_view message) {
  auto key = parse_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto parsed = parse_signature(signature);
  if (!parsed) return std::unexpected(parsed.error());
  auto verifier = Verifier::begin(*key, *parsed);
  if (!verifier) return std::unexpected(verifier.error());
  // In two pieces, as a download feeds it.
  verifier->update(std::span<const char>(message.data(), message.size() / 2));
  // The second piece takes the remainder, so an odd length loses nothing: 5 bytes are fed as 2 and
  // 3.
  verifier->update(std::span<const char>(message.data() + message.size() / 2, message.size() - message.size() / 2));
  return verifier->finish();
}

std::string base64_of(std::string_view text) {
  return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Flips one bit of the character at `offset` of line `line` (0-based) of a file's text.
std::string flip_in_line(std::string text, int line, std::size_t offset) {
  // The line must exist. With too few newlines the failed search plus one wraps to 0, and the
  // first line would be changed instead.
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  text[at + offset] ^= 0x01;
  return text;
}

// The third argument of `sign` selects the legacy form. The last check wraps both whole files in
// another layer of base64, which the parsers must see through.
TEST(Minisign, GoodSignaturesVerifyInEitherFormAndEncoding) {
  testing::MinisignTestKey key;
  const std::string package = "the new executable\n" + std::string(10'000, '\x7f');
  EXPECT_TRUE(verify(key.public_key_file(), key.sign(package), package));
  EXPECT_TRUE(verify(key.public_key_file(), key.sign(package, "timestamp:1", true), package));
  EXPECT_TRUE(verify(base64_of(key.public_key_file()), base64_of(key.sign(package)), package));
}

TEST(Minisign, EveryAlterationIsRefused) {
  testing::MinisignTestKey key;
  testing::MinisignTestKey other;
  const std::string package(4096, 'p');
  std::string flipped_package = package;
  flipped_package[1234] ^= 0x10;
  // Carries the id of `key` but signs with the secret of `other`. It passes the id comparison, so
  // only the signature check itself can refuse it.
  testing::MinisignTestKey same_id = other;
  same_id.set_key_id(key.key_id());

  struct Case {
    std::string name;
    std::string public_key;
    std::string signature;
    std::string message;
    // Part of the message, which shows that the intended check refused the input and not an
    // earlier one.
    std::string expected_text;
  };
  const std::vector<Case> cases = {
      {"flipped byte in the package", key.public_key_file(), key.sign(package), flipped_package, "does not verify"},
      {"flipped byte in the trusted comment", key.public_key_file(), flip_in_line(key.sign(package), 2, 20), package,
       "trusted comment does not verify"},
      {"other key id", key.public_key_file(), other.sign(package), package, "key id"},
      {"same key id, other key", key.public_key_file(), same_id.sign(package), package, "does not verify"},
      {"unsigned legacy message", key.public_key_file(), key.sign(package, "t", true), flipped_package,
       "does not verify"},
      {"garbage signature", key.public_key_file(), "untrusted comment: x\nnot base64\n", package, "malformed"},
      {"garbage key", "untrusted comment: x\nAAAA\n", key.sign(package), package, "malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = verify(c.public_key, c.signature, c.message);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.expected_text), std::string::npos) << result.error();
  }
}

// Fields may be separated by a tab or a space and come in any order. "subversion:1.0.16" merely
// ends in the wanted name and the bare "version" has no colon, so neither counts as the field.
TEST(Minisign, TrustedCommentFieldsAreFoundByTheirWholeName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"timestamp:1700000000\tfile:corvane version:1.0.16", "1.0.16"},
      {"version:1.0.16\tfile:corvane", "1.0.16"},
      {"file:corvane", std::nullopt},
      {"file:corvane subversion:1.0.16 version", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, expected] : cases) {
    SCOPED_TRACE(comment);
    const auto found = trusted_comment_field(comment, "version");
    // Copied into a string so that both sides of the comparison have the same type and a missing
    // field compares as no value.
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected);
  }
}

// The expected id is the one in the key file's own comment line. Minisign stores the id low byte
// first in the key data but prints it high byte first, so the text must reverse the stored order
// to match what users see.
TEST(Minisign, KeyIdsPrintAsMinisignShowsThem) {
  auto key = parse_public_key(
      "untrusted comment: minisign public key "
      "BB2F555284451F60\nRWRgH0WEUlUvu1L5OwwASMtR2nGC47FPu5sqXFh1Xb/AsDhAS6gbAiqy\n");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "BB2F555284451F60");
}

}  // namespace
}  // namespace corva::platform::minisign
