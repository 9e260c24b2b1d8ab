// Corvane entry point.
#include "util/log.hpp"

int main() {
  corva::log::enable_stdout(true);
  corva::log::info("corvane", "Corvane starting");
  corva::log::flush();
  return 0;
}
