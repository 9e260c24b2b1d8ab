// Corvane entry point.
#include <cstdio>
#include <cstdlib>

#include "shell/run.hpp"

int main() {
  const int code = corva::shell::run();
  std::fflush(nullptr);
  // Worker threads (event loop, persistence, capture) end with the process.
  std::_Exit(code);
}
