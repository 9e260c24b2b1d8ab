/*
 * Checks the decision on a web page's permission request with a table of requests and expected
 * answers. The program's own pages get the microphone alone and the device labels; the camera,
 * even together with the microphone, and the requests of other pages are refused.
 */
#include "platform/page_permission.hpp"

#include <gtest/gtest.h>

namespace corva::platform {
namespace {

TEST(PagePermission, OnlyOurPagesGetTheMicrophone) {
  using Kind = PagePermissionKind;
  struct Case {
    const char* name;
    // The rows give its values in this order: kind, own page, microphone, camera.
    PagePermissionRequest request;
    bool granted;
  };
  for (const Case& c : std::vector<Case>{
           {"our page, microphone", {Kind::UserMedia, true, true, false}, true},
           {"our page, device labels", {Kind::DeviceInfo, true, false, false}, true},
           {"our page, camera", {Kind::UserMedia, true, false, true}, false},
           {"our page, microphone and camera", {Kind::UserMedia, true, true, true}, false},
           {"our page, capture of nothing", {Kind::UserMedia, true, false, false}, false},
           {"our page, anything else", {Kind::Other, true, false, false}, false},
           {"another page, microphone", {Kind::UserMedia, false, true, false}, false},
           {"another page, device labels", {Kind::DeviceInfo, false, false, false}, false},
           {"another page, anything else", {Kind::Other, false, false, false}, false},
       }) {
    EXPECT_EQ(grant_page_permission(c.request), c.granted) << c.name;
  }
}

}  // namespace
}  // namespace corva::platform
