#pragma once
// Which of a web view's permission requests the shell grants: microphone capture (and the
// device list the level meter matches names against) to the application's own pages only;
// everything else (camera, screen, location, notifications, ...) is refused.

namespace corva::platform {

enum class PagePermissionKind {
  UserMedia,   // a capture request
  DeviceInfo,  // the labels of the capture devices
  Other,
};

struct PagePermissionRequest {
  PagePermissionKind kind = PagePermissionKind::Other;
  bool own_page = false;  // the requesting page is one of ours, on our scheme
  bool audio = false;     // for capture requests: wants a microphone
  bool video = false;     // for capture requests: wants a camera or the screen
};

bool grant_page_permission(const PagePermissionRequest& request);

}  // namespace corva::platform
