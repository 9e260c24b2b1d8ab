#pragma once
// Verification of minisign signatures (Ed25519 through libsodium).
//
// Public-key file: an "untrusted comment:" line, then the base64 of "Ed", the 8-byte key id and
// the 32-byte key. Signature file: an "untrusted comment:" line; the base64 of the algorithm
// ("ED": signed over the BLAKE2b-512 hash of the file, "Ed": over the file itself), the key id
// and the 64-byte signature; a "trusted comment:" line; the base64 of the signature over the
// first signature followed by the trusted comment. Both files may also be given as the base64
// of their whole text.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corva::platform::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it ("BB2F555284451F60").
std::string key_id_text(const KeyId& id);

[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view file_or_base64);
[[nodiscard]] std::expected<Signature, std::string> parse_signature(std::string_view file_or_base64);

// The value of a "name:value" field of a trusted comment, whose fields are separated by spaces
// or tabs ("timestamp:1700000000\tfile:corvane version:1.0.16"); nothing when it has none.
std::optional<std::string_view> trusted_comment_field(std::string_view comment, std::string_view name);

// Checks a message fed in pieces against a signature and a key, in either form holding only a
// hash state. The key id and the trusted comment's signature are checked before any byte is
// taken.
class Verifier {
 public:
  [[nodiscard]] static std::expected<Verifier, std::string> begin(const PublicKey& key, const Signature& signature);
  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;
  ~Verifier();

  void update(std::span<const char> bytes);
  // Succeeds only when the whole message matches the signature.
  [[nodiscard]] std::expected<void, std::string> finish();

 private:
  struct State;
  explicit Verifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Base64 (original alphabet, padded) of bytes, and back; nothing on malformed input.
std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace corva::platform::minisign
