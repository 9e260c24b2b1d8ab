/*
 * Decides from the request's fields alone: pages that are not ours are refused first, then capture
 * passes only as audio without video.
 */
#include "platform/page_permission.hpp"

namespace corva::platform {

bool grant_page_permission(const PagePermissionRequest& request) {
  if (!request.own_page) return false;
  switch (request.kind) {
    case PagePermissionKind::UserMedia: return request.audio && !request.video;
    case PagePermissionKind::DeviceInfo: return true;
    case PagePermissionKind::Other: return false;
  }
  return false;
}

}  // namespace corva::platform
