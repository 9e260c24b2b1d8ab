// Loopback server for the page tests: serves the embedded asset table exactly as the web views get
// it (content type and per-response policy), and answers the test bridge at POST /__bridge with the
// window permission check, and hands out the embedded page initialisation script at /__page-init.js. Prints "PORT <n>"
// once listening; stops when standard input closes or after ten minutes.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app_context/app_context.hpp"
#include "app_context/asset_server.hpp"
#include "app_context/permissions.hpp"

namespace {

using corva::app_context::check_window_permission;
using corva::app_context::serve_embedded_asset;

void serve_asset(const httplib::Request& request, httplib::Response& response) {
  const auto asset = serve_embedded_asset(request.target);
  response.status = asset.status;
  if (asset.content_security_policy) response.set_header("Content-Security-Policy", *asset.content_security_policy);
  response.set_content(asset.body, asset.content_type.c_str());
}

// Shell commands pass the real permission check; the application's commands are not served here.
void answer_bridge(const httplib::Request& request, httplib::Response& response) {
  nlohmann::json reply;
  const auto message = nlohmann::json::parse(request.body, nullptr, false);
  if (message.is_discarded() || !message.contains("window") || !message.contains("cmd")) {
    reply = {{"error", "malformed bridge message"}};
  } else {
    const auto command = message["cmd"].get<std::string>();
    const auto allowed = check_window_permission(message["window"].get<std::string>(), command);
    if (!allowed) {
      reply = {{"error", allowed.error()}};
    } else if (command.starts_with("plugin:")) {
      reply = {{"value", nullptr}};
    } else {
      reply = {{"error", "Command not available yet: " + command}};
    }
  }
  response.set_content(reply.dump(), "application/json");
}

}  // namespace

int main() {
  httplib::Server server;
  server.Post("/__bridge", answer_bridge);
  server.Get("/__page-init.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(corva::app_context::page_init_script()), "text/javascript");
  });
  server.Get(".*", serve_asset);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "cannot listen on the loopback address\n";
    return 1;
  }
  std::thread([&] {
    while (std::cin.get() != EOF) {
    }
    server.stop();
  }).detach();
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    server.stop();
  }).detach();
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  // The watcher threads still refer to the server: leave without tearing it down.
  std::fflush(stdout);
  std::_Exit(0);
}
