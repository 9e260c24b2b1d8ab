#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace corva::platform::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  return text;
}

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
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("invalid base64"));
  out.resize(length);
  return out;
}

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
  auto raw = decode_exact<74>(lines[1], "signature");
  if (!raw) return std::unexpected(raw.error());
  Signature signature;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return std::unexpected(std::string("The signature uses an unknown algorithm"));
  }
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_exact<64>(lines[3], "trusted comment signature");
  if (!global) return std::unexpected(global.error());
  signature.global_signature = *global;
  return signature;
}

struct Verifier::State {
  PublicKey key;
  Signature signature;
  crypto_generichash_state hash{};
  std::string message;  // the unhashed form needs the whole message
};

Verifier::Verifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

std::expected<Verifier, std::string> Verifier::begin(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium could not be initialised"));
  if (key.key_id != signature.key_id)
    return std::unexpected(fmt::format("The update was signed with key id {}, but the configured public key is {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("The signature's trusted comment does not verify"));
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature;
  crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  return Verifier(std::move(state));
}

void Verifier::update(std::span<const char> bytes) {
  if (state_->signature.prehashed)
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  else
    state_->message.append(bytes.data(), bytes.size());
}

std::expected<void, std::string> Verifier::finish() {
  const auto& signature = state_->signature;
  int verified = -1;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    verified =
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), state_->key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(),
                                           reinterpret_cast<const unsigned char*>(state_->message.data()),
                                           state_->message.size(), state_->key.key.data());
  }
  if (verified != 0) return std::unexpected(std::string("The update's signature does not verify"));
  return {};
}

}  // namespace corva::platform::minisign
