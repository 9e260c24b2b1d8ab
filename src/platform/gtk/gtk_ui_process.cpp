// The UI process runs no page script: the JavaScript engine here only converts the values that
// pages send, and needs no JIT. While WebKit's compositing is off, every page reaches this process
// as a bitmap that cairo draws, so nothing here draws with OpenGL either; yet GDK (probing GLX
// visuals when it opens the display) and WebKit (setting up EGL when it starts a web process)
// would load the OpenGL driver, which with software Mesa and its LLVM costs tens of MiB.

#include "platform/gtk/gtk_ui_process.hpp"

#include <cstdlib>
#include <optional>

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include "platform/webkit_compositing.hpp"
#include "util/scoped_environment.hpp"

namespace corva::platform::gtk {
namespace {

// eglQueryString and EGL_EXTENSIONS; EGL_NO_DISPLAY is null.
using EglQueryString = const char* (*)(void* display, int name);
constexpr int kEglExtensions = 0x3055;

// GLVND's EGL reads its vendor list once, at its first call: made while the list names no vendor
// file, this process keeps EGL without a driver (the library stays loaded, and its list with it).
// The web processes start later, with the list back as it was, and load theirs.
void settle_egl_without_drivers() {
  util::ScopedEnvironmentVariable no_vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "");
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY);
  if (egl == nullptr) return;
  if (auto query = reinterpret_cast<EglQueryString>(dlsym(egl, "eglQueryString"))) query(nullptr, kEglExtensions);
}

bool init_gtk_without_gl() {
  // A value of the user's own stays.
  std::optional<util::ScopedEnvironmentVariable> gdk_gl;
  if (std::getenv("GDK_GL") == nullptr) gdk_gl.emplace("GDK_GL", "disable");
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace

bool open_ui_process_display() {
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  if (!webkit_compositing_disabled(std::getenv(WEBKIT_COMPOSITING_SWITCH)))
    return gtk_init_check(nullptr, nullptr) != FALSE;
  settle_egl_without_drivers();
  return init_gtk_without_gl();
}

}  // namespace corva::platform::gtk
