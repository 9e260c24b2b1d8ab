/*
 * Makes an Ed25519 key pair in memory and renders its public half and its signatures as minisign
 * text. The constructor draws the pair and a random key id. The public-key file and each signature
 * embed the id held at the moment they are made, so a test that wants them to match must not
 * change the id in between.
 */
#pragma once
// A minisign key made for one test (libsodium), with its public-key file and signatures in
// minisign's file formats.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/minisign.hpp"

namespace corva::testing {

class MinisignTestKey {
 public:
  MinisignTestKey() {
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure and many keys can be made in one process.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  const platform::minisign::KeyId& key_id() const { return key_id_; }
  // Changes the label only. The key pair stays, so a signature made afterwards still fits the old
  // public key but names another id.
  void set_key_id(const platform::minisign::KeyId& id) { key_id_ = id; }

  // The base64 line packs the letters Ed, the key id and the 32-byte public key, in that order.
  std::string public_key_file() const {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), public_key_.begin(), public_key_.end());
    return "untrusted comment: minisign public key " + platform::minisign::key_id_text(key_id_) + "\n" +
           platform::minisign::base64_encode(raw) + "\n";
  }

  // The signature file of `message`, prehashed (BLAKE2b-512) unless `legacy`.
  std::string sign(std::string_view message, std::string_view trusted_comment = "timestamp:1700000000\tfile:corvane",
                   bool legacy = false) const {
    std::array<std::uint8_t, 64> signature{};
    if (legacy) {
      crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), secret_key_.data());
    } else {
      std::array<std::uint8_t, 64> digest{};
      // Without a key and with 64 bytes of output this is plain BLAKE2b-512; the signature then
      // covers the digest, not the message.
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
    }
    // Ed marks a signature over the message itself, ED one over its digest. The public-key file
    // says Ed in both cases.
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The second signature covers the 64 raw signature bytes followed by the comment text, without
    // its label or newline. Editing the trusted comment therefore breaks this signature while the
    // first one still verifies.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());
    return "untrusted comment: signature from minisign secret key\n" + platform::minisign::base64_encode(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + platform::minisign::base64_encode(global) +
           "\n";
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  platform::minisign::KeyId key_id_{};
};

}  // namespace corva::testing
