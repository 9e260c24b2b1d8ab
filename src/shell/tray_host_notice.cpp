/*
 * Turns repeated presence reports into single notices: reports of absent, absent, present, absent
 * call say_ on the first and the last.
 */
#include "shell/tray_host_notice.hpp"

namespace corva::shell {

std::string tray_host_notice_message(const hotkey::BindingStatus& status) {
  return "This desktop shows no tray icon for Corvane. To open its settings, start Corvane again. " +
         hotkey::hotkey_in_force_text(status);
}

void TrayHostNotice::on_host(bool present) {
  const bool was_absent = present_.has_value() && !*present_;
  present_ = present;
  if (!present && !was_absent) say_();
}

}  // namespace corva::shell
