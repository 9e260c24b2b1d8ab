#pragma once
// A loopback HTTPS server for tests: a key and a self-signed certificate for 127.0.0.1 and
// localhost are made at start with OpenSSL, the certificate is written to a file that clients
// trust as their only authority, and the test adds its routes to the cpp-httplib server.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "support/temp_dir.hpp"

namespace corva::testing {

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Add routes before the first request.
  httplib::Server& routes() { return *server_; }
  // "https://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  // The certificate to trust.
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  TempDir folder_;
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace corva::testing
