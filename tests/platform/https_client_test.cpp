// The HTTPS client against a loopback server: bodies with and without a length, cut and slow
// bodies, redirects away from https and addresses of other schemes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/https_client.hpp"
#include "support/https_test_server.hpp"

namespace corva::platform {
namespace {

using testing::HttpsTestServer;

// What one request produced. `head` stays empty if the head handler never ran, which tells a
// failure before the response from one during the body; `body` keeps the bytes that arrived before
// a failure.
struct Fetched {
  std::expected<void, std::string> result;
  std::optional<ResponseHead> head;
  std::string body;
  int chunks = 0;
};

// Each test gets its own loopback server, with one route for each kind of response, and options
// that accept its certificate.
class HttpsClientTest : public ::testing::Test {
 protected:
  HttpsClientTest() {
    auto& routes = server_.routes();
    routes.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100'000, 'a'), "application/octet-stream");
    });
    routes.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      // A chunked response announces no length, so the client must report none. Its four pieces of
      // 5,000 bytes make 20,000 in total.
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        const std::string piece(5000, 'b');
        for (int i = 0; i < 4; ++i) sink.write(piece.data(), piece.size());
        sink.done();
        return true;
      });
    });
    routes.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      // Promises 1,000,000 bytes and sends 10,000. The provider is then asked again with offset
      // 10,000 and gives up, so the promised length is what shows the client that the body is
      // incomplete.
      res.set_content_provider(1'000'000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // closes the connection after the first piece
                                 const std::string piece(10'000, 'c');
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });
    // Points at the same port with a full http address, so the refusal has to come from the
    // scheme.
    routes.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/sized");
    });
    // A relative target keeps the scheme of the request, so this redirect stays on https.
    routes.Get("/to-https", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/sized"); });
    routes.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        // Up to 50 single bytes, 100 ms apart, take about 5 s. The writable check ends the loop
        // once the client has hung up, so the server thread is not kept busy for the rest.
        for (int i = 0; i < 50 && sink.is_writable(); ++i) {
          sink.write("x", 1);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sink.done();
        return true;
      });
    });
    // 2 KB, then nothing until the test ends.
    routes.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1'000'000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                   std::unique_lock lock(stall_mutex_);
                                   // Holds the connection open without sending. The client has
                                   // 2,048 of the promised 1,000,000 bytes and sees neither an end
                                   // nor an error.
                                   stall_released_.wait(lock, [this] { return stall_over_; });
                                   return false;
                                 }
                                 const std::string piece(2048, 's');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    // Without this the client would refuse the test server's certificate and each route would fail
    // before sending a head.
    options_.ca_file = server_.ca_file();
  }
  // Releases a provider still waiting in "/stalls" before the members are destroyed. Otherwise the
  // server could be shut down while one of its threads waits for a flag that nobody will set.
  ~HttpsClientTest() override {
    std::lock_guard lock(stall_mutex_);
    stall_over_ = true;
    stall_released_.notify_all();
  }

  Fetched fetch(const std::string& url) const { return fetch_with(url, options_); }

  // Both handlers accept whatever they are given, so an error in `result` comes from the client
  // itself.
  static Fetched fetch_with(const std::string& url, const HttpsOptions& options) {
    Fetched out;
    out.result = https_get(
        url, options,
        [&](const ResponseHead& head) -> std::expected<void, std::string> {
          out.head = head;
          return {};
        },
        [&](std::span<const char> chunk) -> std::expected<void, std::string> {
          out.body.append(chunk.data(), chunk.size());
          ++out.chunks;
          return {};
        });
    return out;
  }

  // Declared before `server_`, so the server is destroyed first and its provider never touches a
  // mutex or condition variable that is already gone.
  std::mutex stall_mutex_;
  std::condition_variable stall_released_;
  bool stall_over_ = false;
  HttpsTestServer server_;
  HttpsOptions options_;
};

TEST_F(HttpsClientTest, BodiesArriveWholeWithTheirLengthWhenGiven) {
  const auto sized = fetch(server_.url("/sized"));
  ASSERT_TRUE(sized.result) << sized.result.error();
  EXPECT_EQ(sized.head->status, 200);
  EXPECT_EQ(sized.head->content_length, 100'000u);
  EXPECT_EQ(sized.body, std::string(100'000, 'a'));

  const auto chunked = fetch(server_.url("/chunked"));
  ASSERT_TRUE(chunked.result) << chunked.result.error();
  EXPECT_EQ(chunked.head->content_length, std::nullopt);
  EXPECT_EQ(chunked.body.size(), 20'000u);
}

// The size shows that the body came from "/sized" and not from the redirect response.
TEST_F(HttpsClientTest, RedirectsWithinHttpsAreFollowed) {
  const auto fetched = fetch(server_.url("/to-https"));
  ASSERT_TRUE(fetched.result) << fetched.result.error();
  EXPECT_EQ(fetched.body.size(), 100'000u);
}

// An HTTP error status is a completed transfer, so the result holds no error. Callers have to look
// at `status` themselves.
TEST_F(HttpsClientTest, ErrorStatusesReachTheHeadHandler) {
  const auto fetched = fetch(server_.url("/missing"));
  ASSERT_TRUE(fetched.result);
  EXPECT_EQ(fetched.head->status, 404);
}

TEST_F(HttpsClientTest, FailuresReadNothingFurtherAndSayWhy) {
  struct Case {
    std::string name;
    std::string url;
    // An empty text is found in any message, so such a row only requires that the request fails.
    std::string expected_text;
    // True where the response starts properly and breaks later: "/cut" delivers status and length
    // before the connection closes. The refused addresses must fail before any head is handed
    // over.
    bool reaches_head;
  };
  const std::vector<Case> cases = {
      {"body cut short", server_.url("/cut"), "", true},
      {"redirect to http", server_.url("/to-http"), "only https addresses are allowed", false},
      {"file address", "file:///etc/passwd", "only https addresses are allowed", false},
      {"plain http address", "http://127.0.0.1:" + std::to_string(server_.port()) + "/sized",
       "only https addresses are allowed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fetched = fetch(c.url);
    ASSERT_FALSE(fetched.result);
    EXPECT_NE(fetched.result.error().find(c.expected_text), std::string::npos) << fetched.result.error();
    EXPECT_EQ(fetched.head.has_value(), c.reaches_head);
    // A cut body may already have handed over its first piece, so emptiness is required only where
    // no head arrived.
    if (!c.reaches_head) {
      EXPECT_TRUE(fetched.body.empty());
    }
  }
}

TEST_F(HttpsClientTest, AnUntrustedCertificateIsRefused) {
  // Default options name no CA file, so nothing vouches for the test server's certificate.
  const auto fetched = fetch_with(server_.url("/sized"), HttpsOptions{});
  ASSERT_FALSE(fetched.result);
  EXPECT_TRUE(fetched.body.empty());
}

TEST_F(HttpsClientTest, TheWholeRequestTimeLimitEndsASlowBody) {
  HttpsOptions options = options_;
  // The full body would need about 5 s. At 300 ms only a few of its 50 bytes can have arrived, so
  // a size below 50 shows that the limit ended the transfer early.
  options.total_timeout = std::chrono::milliseconds(300);
  const auto fetched = fetch_with(server_.url("/slow"), options);
  ASSERT_FALSE(fetched.result);
  EXPECT_LT(fetched.body.size(), 50u);
}

TEST_F(HttpsClientTest, AStalledBodyFailsWithoutAWholeRequestBound) {
  HttpsOptions options = options_;
  // Zero switches off the limit on the whole request, which leaves the stall rule as the one that
  // has to end it.
  options.total_timeout = std::chrono::milliseconds::zero();
  options.stall = StallLimit{1024, std::chrono::seconds(1)};
  const auto fetched = fetch_with(server_.url("/stalls"), options);
  ASSERT_FALSE(fetched.result);
  EXPECT_NE(fetched.result.error().find("Operation too slow"), std::string::npos) << fetched.result.error();
  // The bytes sent before the stall still reached the body handler, so a caller may hold a partial
  // body after an error.
  EXPECT_EQ(fetched.body.size(), 2048u);
}

// The handler's own text must come back unchanged instead of a general write error from the
// transfer library. One call shows that the body handler is not called again after it has failed.
TEST_F(HttpsClientTest, AHandlerErrorEndsTheTransferWithItsText) {
  int chunks = 0;
  auto result = https_get(
      server_.url("/sized"), options_, [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      [&](std::span<const char>) -> std::expected<void, std::string> {
        ++chunks;
        return std::unexpected(std::string("disk full"));
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "disk full");
  EXPECT_EQ(chunks, 1);
}

TEST_F(HttpsClientTest, SmallResponsesAreCappedInSize) {
  auto whole = https_get_small(server_.url("/sized"), options_, 200'000);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), 100'000u);
  // "/chunked" announces no length, so the cap can only take effect by counting bytes as they
  // arrive: 20,000 against a limit of 1,000.
  auto capped = https_get_small(server_.url("/chunked"), options_, 1000);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().find("larger than 1000 bytes"), std::string::npos);
}

}  // namespace
}  // namespace corva::platform
