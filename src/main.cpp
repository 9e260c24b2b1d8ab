// Corvane entry point.
#include <cstdio>
#include <cstdlib>

#include "app/application.hpp"

int main(int /*argc*/, char** argv) {
  const int code = corva::app::run_application(argv);
  std::fflush(nullptr);
  // Worker threads (event loop, persistence, capture) end with the process.
  std::_Exit(code);
}
