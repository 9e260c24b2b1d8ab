// Corvane entry point.
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_webview_shell.hpp"
#include "shell/run.hpp"

int main() {
  if (auto display = corva::platform::gtk::open_display(); !display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return 1;
  }
  const int code = corva::shell::run();
  std::fflush(nullptr);
  // Worker threads (event loop, persistence, capture) end with the process.
  std::_Exit(code);
}
