#pragma once
// A second launch's hand-over to the instance already running, done before the display, GTK or
// WebKit are touched: the launch then costs little more than loading the program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corva::platform::gtk {

inline constexpr std::string_view kApplicationId = "com.corva.app";

// The process's own arguments (from /proc/self/cmdline), as the single-instance service hands them on.
std::vector<std::string> process_arguments();

// When another process holds `application_id` on the session bus: hands it this process's arguments
// and working folder, and returns its answer (the exit code for this launch). Nothing when no
// instance runs, or no session bus answers: this launch then starts in full.
std::optional<int> hand_over_to_running_instance(std::string_view application_id);

}  // namespace corva::platform::gtk
