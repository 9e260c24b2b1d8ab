#pragma once
// The model repository on loopback HTTPS for the desktop download check. The first three
// requests for a file get an empty 200 reply (one failed download of three attempts), later
// ones a body of exactly the catalogue's minimum size for the file. The catalogue's addresses
// are pointed at the server by rewriting the replies of "get_available_models", and the
// download client trusts its certificate.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "commands/model_catalogue.hpp"
#include "commands/model_download.hpp"
#include "platform/webview_shell.hpp"
#include "support/https_test_server.hpp"

namespace corva::e2e {

class ModelServer {
 public:
  ModelServer() {
    server_.routes().Get(R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& res) {
      const auto* entry = find_by_filename(request.matches[1].str());
      if (entry == nullptr) {
        res.status = 404;
        return;
      }
      if (requests_++ < 3) {
        res.set_content("", "application/octet-stream");
        return;
      }
      res.set_content_provider(entry->minimum_size_bytes, "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 const std::string piece(std::min<size_t>(length, 1024 * 1024), 'w');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    auto downloads = commands::content_commands::DownloadEnvironment::system();
    downloads.http.ca_file = server_.ca_file();
    commands::content_commands::configure_model_downloads(std::move(downloads));
  }

  // The catalogue's replies with the repository's addresses replaced by the server's.
  platform::CommandReply rewriting_catalogue(platform::CommandReply reply) const {
    return [this, reply = std::move(reply)](std::expected<platform::PageJson, std::string> outcome) {
      if (outcome && outcome->is_array()) {
        for (auto& entry : *outcome) entry["url"] = server_.url("/files/" + entry.value("filename", ""));
      }
      reply(std::move(outcome));
    };
  }

 private:
  static const commands::ModelEntry* find_by_filename(const std::string& name) {
    for (const auto& entry : commands::model_catalogue())
      if (entry.filename == name) return &entry;
    return nullptr;
  }

  testing::HttpsTestServer server_;
  std::atomic<int> requests_{0};
};

}  // namespace corva::e2e
