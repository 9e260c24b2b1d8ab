/*
 * Minisign text is parsed into fixed-size keys and signatures, and a message of any length is then
 * checked against them in pieces. Both parsers share one path: recognise the plain or base64 form,
 * split it into lines, and decode the lines at fixed positions to an exact size. A verifier starts
 * by matching key ids and checking the signed trusted comment, then feeds each piece to the one
 * hash that the signature's form needs, and decides in its last step. The calls must run begin,
 * update as often as needed, then finish once, because finishing consumes the hash state.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace corva::platform::minisign {
namespace {

// Also tells the two input forms apart: the space and the colon are not base64 characters, so no
// base64 text can begin with this.
constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix. It is cut off with it, because the global signature
// covers only what follows.
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 0 on the first success, 1 when already initialised and -1 on failure. The
// static runs it once, even with several threads, and keeps a failure for good.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  return text;
}

// Empty lines are kept, so the parsers can rely on positions, but a final newline adds no extra
// line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file's text: given as is, or as the base64 of the whole file.
std::expected<std::string, std::string> file_text(std::string_view given, std::string_view what) {
  given = trim(given);
  if (given.starts_with(kUntrusted)) return std::string(given);
  auto decoded = base64_decode(given);
  if (!decoded || !decoded->starts_with(kUntrusted))
    return std::unexpected(fmt::format("The {} is neither a minisign file nor its base64 form", what));
  return *decoded;
}

// The size must match before the copy, since memcpy reads exactly N bytes. Spaces around the line
// are dropped first because the decoder refuses them.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> decode_exact(std::string_view line, std::string_view what) {
  auto bytes = base64_decode(trim(line));
  if (!bytes || bytes->size() != N) return std::unexpected(fmt::format("The {} is malformed", what));
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // The length libsodium reports includes the terminating zero: 3 bytes give 5, of which 4 are
  // text. The resize below cuts that zero off.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  // Room for the largest result, rounded up so that a short last group fits too: 56 characters
  // give 56 / 4 * 3 + 3 = 45 bytes of space for the 42 bytes they hold.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium stops at a foreign character and still reports success,
  // so the end must be compared with the end of the text. No characters are ignored, so a line
  // break inside the text fails.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("invalid base64"));
  out.resize(length);
  return out;
}

// The id is stored lowest byte first and printed highest first: bytes 60 1F 45 84 52 55 2F BB
// become "BB2F555284451F60".
std::string key_id_text(const KeyId& id) {
  std::string out;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) out += fmt::format("{:02X}", *byte);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_or_base64) {
  auto text = file_text(file_or_base64, "public key");
  if (!text) return std::unexpected(text.error());
  const auto lines = lines_of(*text);
  if (lines.size() < 2) return std::unexpected(std::string("The public key is malformed"));
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, which is why the copies
  // below start at 2 and 10.
  auto raw = decode_exact<42>(lines[1], "public key");
  if (!raw) return std::unexpected(raw.error());
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("The public key is not an Ed25519 minisign key"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_or_base64) {
  auto text = file_text(file_or_base64, "signature");
  if (!text) return std::unexpected(text.error());
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("The signature is malformed"));
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  auto raw = decode_exact<74>(lines[1], "signature");
  if (!raw) return std::unexpected(raw.error());
  Signature signature;
  // The case of the second letter alone picks the hash that the verifier feeds later; any other
  // pair is refused here.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return std::unexpected(std::string("The signature uses an unknown algorithm"));
  }
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  // Taken byte for byte apart from the line ending. Trimming spaces here would change the signed
  // bytes and make the check in Verifier::begin fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_exact<64>(lines[3], "trusted comment signature");
  if (!global) return std::unexpected(global.error());
  signature.global_signature = *global;
  return signature;
}

namespace {

// The unhashed form is checked as Ed25519 defines it, [S]B = R + [k]A with k = SHA-512(R || A ||
// message), so that the message can be hashed as it streams past instead of being kept whole.
bool is_canonical_scalar(std::span<const std::uint8_t, 32> scalar) {
  // The group order L, little-endian.
  static constexpr std::array<std::uint8_t, 32> kOrder = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Compares from the most significant byte down, and the first difference decides: a top byte of
  // 0x0f is below 0x10 and passes at once, 0x11 fails. A scalar equal to L is refused too. Without
  // this bound, S and S + L would both satisfy the equation for one message.
  for (std::size_t i = 32; i-- > 0;)
    if (scalar[i] != kOrder[i]) return scalar[i] < kOrder[i];
  return false;
}

// Expects a hash already fed with R, A and the whole message, and finalises it, so the state
// cannot be used again.
bool ed25519_verify_hashed(const std::array<std::uint8_t, 64>& signature, const std::array<std::uint8_t, 32>& key,
                           crypto_hash_sha512_state& hash) {
  std::array<unsigned char, 64> digest{};
  crypto_hash_sha512_final(&hash, digest.data());
  const unsigned char* r = signature.data();
  const std::span<const std::uint8_t, 32> s(signature.data() + 32, 32);
  if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r) != 1 ||
      crypto_core_ed25519_is_valid_point(key.data()) != 1)
    return false;
  std::array<unsigned char, 32> k{};
  // The 64-byte digest is reduced modulo L to a 32-byte scalar, the form that the multiplication
  // below takes.
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  std::array<unsigned char, 32> s_base{};
  std::array<unsigned char, 32> k_key{};
  std::array<unsigned char, 32> expected{};
  // The variants without clamping are needed because clamping would change bits of S and k, and
  // the equation would no longer hold.
  if (crypto_scalarmult_ed25519_base_noclamp(s_base.data(), s.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(k_key.data(), k.data(), key.data()) != 0 ||
      crypto_core_ed25519_add(expected.data(), r, k_key.data()) != 0)
    return false;
  return sodium_memcmp(s_base.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

// The first matching field wins, and its value is a view into the comment, valid as long as that
// text. The colon must follow the name directly, so "version" does not match "version2:1".
// Repeated separators give empty fields that match nothing, while "file:" gives an empty value.
std::optional<std::string_view> trusted_comment_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const auto field = comment.substr(0, end);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Holds its own copies of the key and signature, so the caller's may go away while the message
// streams. Both hashes are prepared, but the message goes into just one.
struct Verifier::State {
  PublicKey key;
  Signature signature;
  crypto_generichash_state hash{};         // prehashed form: BLAKE2b-512 of the message
  crypto_hash_sha512_state legacy_hash{};  // unhashed form: SHA-512 of R || A || message
};

Verifier::Verifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header, where State is incomplete and unique_ptr could not
// destroy it. A verifier that was moved from has no state and must not be updated or finished.
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

std::expected<Verifier, std::string> Verifier::begin(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  if (key.key_id != signature.key_id)
    return std::unexpected(fmt::format("The update was signed with key id {}, but the configured public key is {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  // The signed bytes are the 64 signature bytes followed by the comment. This ties the comment to
  // this signature, so its fields cannot be taken from another one.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("The signature's trusted comment does not verify"));
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature;
  crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  crypto_hash_sha512_init(&state->legacy_hash);
  // The first 32 signature bytes are R. R and the key must enter the hash before any message byte,
  // as k is the hash of all three in that order.
  crypto_hash_sha512_update(&state->legacy_hash, signature.signature.data(), 32);
  crypto_hash_sha512_update(&state->legacy_hash, key.key.data(), key.key.size());
  return Verifier(std::move(state));
}

void Verifier::update(std::span<const char> bytes) {
  if (state_->signature.prehashed)
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  else
    crypto_hash_sha512_update(&state_->legacy_hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::expected<void, std::string> Verifier::finish() {
  const auto& signature = state_->signature;
  // Starts as a failure, so only a check that succeeds can change the outcome.
  int verified = -1;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    // In this form the signed message is the 64-byte digest itself, not the file.
    verified =
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), state_->key.key.data());
  } else {
    verified = ed25519_verify_hashed(signature.signature, state_->key.key, state_->legacy_hash) ? 0 : -1;
  }
  if (verified != 0) return std::unexpected(std::string("The update's signature does not verify"));
  return {};
}

}  // namespace corva::platform::minisign
