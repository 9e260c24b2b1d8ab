// The minisign public-key and signature readers, the trusted comment's fields and the verifier.
// Input: key text, signature text and message, separated as FuzzedDataProvider's strings are.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.hpp"
#include "platform/updater/minisign.hpp"

// Cuts one input into key text, signature text and message, and takes each check as far as the
// parts allow: the base64 round trip needs only the message, the comment fields need a parsed
// signature, and the verifier needs key and signature both. What finish reports is dropped, so a
// failed verification is an ordinary outcome here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::fuzz::require;
  namespace minisign = corva::platform::minisign;
  FuzzedDataProvider input(data, size);
  const auto key = minisign::parse_public_key(input.ConsumeRandomLengthString(1024));
  const auto signature = minisign::parse_signature(input.ConsumeRandomLengthString(4096));
  const auto message = input.ConsumeRemainingBytesAsString();

  // Compares decoded bytes, not texts, so the message need not be in the encoder's own form.
  if (const auto decoded = minisign::base64_decode(message)) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(decoded->data()), decoded->size());
    require(minisign::base64_decode(minisign::base64_encode(bytes)) == *decoded, "base64 reads back");
  }
  if (!signature) return 0;
  for (const auto name : {"version", "file", "timestamp"}) {
    if (const auto field = minisign::trusted_comment_field(signature->trusted_comment, name)) {
      require(signature->trusted_comment.find(*field) != std::string::npos, "a field lies in the comment");
    }
  }
  if (!key) return 0;
  auto verifier = minisign::Verifier::begin(*key, *signature);
  if (!verifier) return 0;
  // Holds only if begin refuses a key and signature whose ids differ.
  require(key->key_id == signature->key_id, "only the key's own signatures are taken");
  verifier->update(std::span(message.data(), message.size()));
  (void)verifier->finish();
  return 0;
}
