// The web views' permission requests: microphone capture and the capture devices' labels are
// granted to the application's own pages; every other request (camera, screen, location,
// notifications, pointer lock, ...) and every request of another page is refused.

#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/page_permission.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

PagePermissionRequest describe(WebKitPermissionRequest* request, bool own_page) {
  PagePermissionRequest described;
  described.own_page = own_page;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    described.kind = PagePermissionKind::UserMedia;
    described.audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    described.video = webkit_user_media_permission_is_for_video_device(media) != FALSE ||
                      webkit_user_media_permission_is_for_display_device(media) != FALSE;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    described.kind = PagePermissionKind::DeviceInfo;
  }
  return described;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto& impl = *static_cast<GtkWebviewShell::Impl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string page = uri != nullptr ? uri : "";
  if (grant_page_permission(describe(request, impl.is_own_page(page)))) {
    webkit_permission_request_allow(request);
  } else {
    util::log::warn(kLogTarget, "Refused a {} permission request of {}", G_OBJECT_TYPE_NAME(request), page);
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void GtkWebviewShell::Impl::attach_permission_guard(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
}

}  // namespace corva::platform::gtk
