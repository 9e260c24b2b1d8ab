// Corvane entry point.
#include "app/application.hpp"
#include "app/process_end.hpp"

int main(int /*argc*/, char** argv) { corva::app::end_process(corva::app::run_application(argv)); }
