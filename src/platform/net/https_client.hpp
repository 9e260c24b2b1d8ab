#pragma once
// Streaming HTTPS GET over libcurl. Only https is spoken, for the first request and for every
// redirect, so an address such as file:///… or a redirect to http is refused before anything
// is read. The body reaches the caller chunk by chunk; memory holds one chunk at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corva::platform {

// A transfer that moves fewer than `bytes_per_second` for `window` on end has stalled.
struct StallLimit {
  std::uint64_t bytes_per_second = 0;
  std::chrono::seconds window{0};
};

// The limit of every transfer that may run for long (model downloads, the updater's check and
// package): under 1 KB/s for 30 s on end.
inline constexpr StallLimit TRANSFER_STALL_LIMIT{1024, std::chrono::seconds(30)};

struct HttpsOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  // Bounds the whole request, body included; zero for no bound.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(1800)};
  // Fails the request when it stalls; nothing for no such check.
  std::optional<StallLimit> stall;
  // Certificate authorities to trust instead of the system's (loopback test servers).
  std::optional<std::filesystem::path> ca_file;
};

struct ResponseHead {
  long status = 0;
  // Nothing when the response has no Content-Length.
  std::optional<std::uint64_t> content_length;
};

// An error text aborts the transfer and becomes the request's error.
using HeadHandler = std::function<std::expected<void, std::string>(const ResponseHead& head)>;
using ChunkHandler = std::function<std::expected<void, std::string>(std::span<const char> chunk)>;

// "https://" at the start, in any letter case.
bool is_https_address(std::string_view url);

// GETs `url`, following redirects. `on_head` runs once, before the first chunk (and also for an
// empty body), with the final response's status and length; `on_chunk` runs for each body
// chunk. A transport failure, a body shorter than its Content-Length or a handler's error fails
// the request with a text. Status codes are the handlers' business.
[[nodiscard]] std::expected<void, std::string> https_get(std::string_view url, const HttpsOptions& options,
                                                         const HeadHandler& on_head, const ChunkHandler& on_chunk);

// The whole body of a small response (a feed), refused beyond `limit` bytes.
struct SmallResponse {
  long status = 0;
  std::string body;
};
[[nodiscard]] std::expected<SmallResponse, std::string> https_get_small(std::string_view url,
                                                                        const HttpsOptions& options, std::size_t limit);

}  // namespace corva::platform
