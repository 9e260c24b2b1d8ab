#pragma once
// Probes of whether this process is trusted to post synthetic keyboard events, and the requests
// that prompt the user for that trust.

namespace corva::platform {

class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;

  // The direct trust query.
  virtual bool is_process_trusted() = 0;
  // The trust query with options; `prompt` asks the system to show its prompt when untrusted.
  virtual bool is_process_trusted_with_options(bool prompt) = 0;
  // Whether posting events is allowed, without prompting.
  virtual bool preflight_post_event_access() = 0;
  // Asks for event-posting access; answers whether it is granted.
  virtual bool request_post_event_access() = 0;
};

// This system's form (lives as long as the process).
AccessibilityTrust& system_accessibility_trust();

}  // namespace corva::platform
