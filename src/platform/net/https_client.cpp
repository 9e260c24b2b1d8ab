/*
 * Performs one blocking GET per call on a fresh libcurl easy handle. https_get checks the scheme,
 * fills a Transfer on its stack and hands it to libcurl, which calls write_body for each piece of
 * the body. write_body passes the head to the caller before the first chunk, and a handler's
 * refusal travels back through Transfer::handler_error. https_get_small is the same request with
 * handlers that gather the body under a size limit.
 */
#include "platform/net/https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace corva::platform {
namespace {

// Concurrent first requests wait here until the global set-up has finished, so no easy handle is
// created before it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// State of one request, reached from write_body through CURLOPT_WRITEDATA. The handler pointers
// borrow https_get's arguments, which outlive the transfer because curl_easy_perform blocks.
struct Transfer {
  CURL* handle = nullptr;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  bool head_delivered = false;
  std::uint64_t received = 0;
  std::optional<std::string> handler_error;

  ResponseHead head() const {
    ResponseHead out;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &out.status);
    // Stays negative when the length is unknown, so content_length remains empty; a declared
    // length of 0 is kept as 0.
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      out.content_length = static_cast<std::uint64_t>(length);
    return out;
  }

  // The flag is set before the handler runs, so the handler is called at most once, whether
  // write_body or https_get gets here first.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (auto accepted = (*on_head)(head()); !accepted) {
      handler_error = accepted.error();
      return false;
    }
    return true;
  }
};

// libcurl takes a return value equal to the given length as success and CURL_WRITEFUNC_ERROR as an
// order to abort. It discards the bodies of redirects it follows, so the head read here is that of
// the final response.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer.deliver_head()) return CURL_WRITEFUNC_ERROR;
  // Zero equals the length offered, so libcurl goes on, and the chunk handler does not see an
  // empty span.
  if (length == 0) return 0;
  transfer.received += length;
  if (auto written = (*transfer.on_chunk)(std::span<const char>(data, length)); !written) {
    transfer.handler_error = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// https_get has already checked the first address, so an unsupported protocol is put down to a
// redirect. Otherwise the detail buffer is preferred, with libcurl's general text for the code
// when it is empty.
std::string transport_error_text(CURLcode code, const char* detail, std::string_view url) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL)
    return fmt::format("Refused a redirect away from HTTPS while fetching {}: only https addresses are allowed", url);
  const std::string_view extra = detail != nullptr ? std::string_view(detail) : std::string_view();
  if (extra.empty()) return fmt::format("error sending request for url ({}): {}", url, curl_easy_strerror(code));
  return fmt::format("error sending request for url ({}): {}", url, extra);
}

}  // namespace

// The size check comes first because std::equal reads eight characters of the address. The cast
// keeps bytes above 127 from reaching tolower as negative values.
bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::expected<void, std::string> https_get(std::string_view url, const HttpsOptions& options,
                                           const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  if (!is_https_address(url))
    return std::unexpected(fmt::format("Refused to fetch {}: only https addresses are allowed", url));
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(std::string("Failed to build the HTTP client"));
  CURL* curl = handle.get();

  // A string_view need not end in a null character, which libcurl's C string option requires.
  const std::string address(url);
  char detail[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.handle = curl;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;

  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads a connect time-out of 0 as its own default, not as no bound, unlike the total
  // time-out below.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (options.stall) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.stall->bytes_per_second));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall->window.count()));
  }
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Corvane");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();
  if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());

  const CURLcode code = curl_easy_perform(curl);
  // Checked before the curl code: a handler's refusal also ends the transfer with a write error,
  // whose text would hide the handler's reason.
  if (transfer.handler_error) return std::unexpected(*transfer.handler_error);
  if (code != CURLE_OK) return std::unexpected(transport_error_text(code, detail, url));
  // An empty body may never reach write_body, so the head is delivered here; after a body this
  // does nothing.
  if (!transfer.deliver_head()) return std::unexpected(*transfer.handler_error);
  // curl reports a short body itself; this guards the case where it did not.
  const ResponseHead head = transfer.head();
  // With 1000 bytes declared and 600 received the request fails; without a declared length there
  // is nothing to compare.
  if (head.content_length && transfer.received < *head.content_length)
    return std::unexpected(fmt::format("error decoding response body: the body ended after {} of {} bytes",
                                       transfer.received, *head.content_length));
  return {};
}

std::expected<SmallResponse, std::string> https_get_small(std::string_view url, const HttpsOptions& options,
                                                          std::size_t limit) {
  SmallResponse response;
  auto done = https_get(
      url, options,
      [&](const ResponseHead& head) -> std::expected<void, std::string> {
        response.status = head.status;
        // Refuses by the declared length before any of the body is stored.
        if (head.content_length && *head.content_length > limit)
          return std::unexpected(fmt::format("the response of {} is larger than {} bytes", url, limit));
        return {};
      },
      [&](std::span<const char> chunk) -> std::expected<void, std::string> {
        // Still needed when no length was declared. With a limit of 100 and 90 bytes held, a chunk
        // of 10 fits and one of 11 is refused before it is appended.
        if (response.body.size() + chunk.size() > limit)
          return std::unexpected(fmt::format("the response of {} is larger than {} bytes", url, limit));
        response.body.append(chunk.data(), chunk.size());
        return {};
      });
  if (!done) return std::unexpected(done.error());
  return response;
}

}  // namespace corva::platform
