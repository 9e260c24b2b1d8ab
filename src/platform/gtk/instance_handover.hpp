#pragma once
// A second launch's hand-over to the instance already running, done before the display, GTK or
// WebKit are touched: the launch then costs little more than loading the program.

#include <optional>
#include <string_view>

typedef struct _GApplication GApplication;

namespace corva::platform::gtk {

inline constexpr std::string_view kApplicationId = "com.corva.app";

// Runs `application` with the process's own arguments (from /proc/self/cmdline), which the
// single-instance service hands on; returns its exit status.
int run_with_process_arguments(GApplication* application);

// When another process holds `application_id` on the session bus: hands it this process's arguments
// and working folder, and returns its answer (the exit code for this launch). Nothing when no
// instance runs, or no session bus answers: this launch then starts in full.
std::optional<int> hand_over_to_running_instance(std::string_view application_id);

}  // namespace corva::platform::gtk
