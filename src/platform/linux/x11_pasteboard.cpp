// The pasteboard on an X11 desktop: the CLIPBOARD selection, and the PRIMARY selection with the
// same handles. Writing makes this process the selection's owner; a thread of its own answers
// other programs' requests while it owns it. Reading asks the current owner for UTF-8 text (or
// answers from memory when the owner is us).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/pasteboard.hpp"

namespace corva::platform {
namespace {

using namespace std::chrono_literals;
// Limit for one conversion, counted from its request. read_text may ask twice, so a slow owner can
// hold the caller for about 600 ms.
constexpr auto kReadTimeout = 300ms;

struct Atoms {
  Atom targets, utf8, text, string, property, incr;

  // Passing False creates an atom the server does not know yet, so a missing name does not come
  // back as None. XA_STRING is predefined and needs no lookup.
  explicit Atoms(Display* display)
      : targets(XInternAtom(display, "TARGETS", False)),
        utf8(XInternAtom(display, "UTF8_STRING", False)),
        text(XInternAtom(display, "TEXT", False)),
        string(XA_STRING),
        property(XInternAtom(display, "CORVA_CLIPBOARD", False)),
        incr(XInternAtom(display, "INCR", False)) {}
};

// The window is never mapped, so nothing shows on screen. It only gives the connection an identity
// that can own a selection or receive a property.
Window create_hidden_window(Display* display) {
  return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
}

// Owner of this process's selections (CLIPBOARD, PRIMARY). Created on the first write and kept
// until the process ends (its thread may outlive every other object, so it is never destroyed).
class ClipboardOwner {
 public:
  // The static initializer runs once, even with several threads calling. A failed open is
  // remembered as null for the rest of the process, so callers must check the result. XInitThreads
  // comes before the open because writers and the serving thread share this connection.
  static ClipboardOwner* instance() {
    static ClipboardOwner* owner = []() -> ClipboardOwner* {
      XInitThreads();
      Display* display = XOpenDisplay(nullptr);
      return display ? new ClipboardOwner(display) : nullptr;
    }();
    return owner;
  }

  // `selection` is an atom of `display_`'s server; atoms are the same on every connection.
  std::expected<void, std::string> set_text(Atom selection, std::string_view text) {
    {
      // The text is stored before ownership is claimed, so a request that arrives right after the
      // claim finds the new text. The lock is released before the calls to the X server.
      std::lock_guard lock(mutex_);
      texts_[selection].assign(text);
    }
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    // XSetSelectionOwner returns no verdict, so the server is asked who owns the selection now. On
    // failure the stored text stays in the map.
    bool owns = XGetSelectionOwner(display_, selection) == window_;
    XFlush(display_);
    if (!owns) return std::unexpected(std::string("could not take ownership of the X11 selection"));
    return {};
  }

  Window window() const { return window_; }

  // Returns a copy made under the lock, because the serving thread reads while another thread may
  // be replacing the text. A selection never written yields an empty string.
  std::string text(Atom selection) {
    std::lock_guard lock(mutex_);
    return texts_[selection];
  }

 private:
  explicit ClipboardOwner(Display* display)
      : display_(display), window_(create_hidden_window(display)), atoms_(display) {
    XSelectInput(display_, window_, PropertyChangeMask);
    XFlush(display_);
    // The thread starts last, when every member it uses is constructed. It is detached and keeps
    // using `this`, so the object must never be deleted.
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    for (;;) {
      // Xlib may already have read events into its own queue, where poll cannot see them. The
      // queue is therefore emptied before each wait on the socket.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      if (poll(&fd, 1, -1) < 0 && errno != EINTR) return;
      if (fd.revents & (POLLERR | POLLHUP)) return;
    }
  }

  // Runs on the serving thread. Each request gets a reply, refusals included, and a reply whose
  // property is None means refused. The property is written before the event is sent, since the
  // requestor reads it as soon as the event arrives.
  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients may name no property; by convention the target atom then serves as the property
    // name.
    Atom property = request.property == None ? request.target : request.property;
    reply.property = property;

    if (request.target == atoms_.targets) {
      // Xlib takes format 32 data as an array of longs, which matches Atom. The 4 passed below
      // counts items and must follow the length of this list.
      Atom offered[] = {atoms_.targets, atoms_.utf8, atoms_.text, atoms_.string};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 4);
    } else if (request.target == atoms_.utf8 || request.target == atoms_.text || request.target == atoms_.string) {
      std::string content = text(request.selection);
      // The limit counts four-byte units and is 0 when the server lacks extended requests. With a
      // limit of 65535, the bound is 65535 * 4 - 1024 = 261116 bytes: a text of that size is sent,
      // one byte more is refused. The 1024 bytes leave room for the request's own header.
      long limit = XExtendedMaxRequestSize(display_);
      if (limit == 0) limit = XMaxRequestSize(display_);
      if (static_cast<long>(content.size()) > limit * 4 - 1024) {
        reply.property = None;  // too large for one property; incremental transfer is not offered
      } else {
        Atom type = request.target == atoms_.string ? atoms_.string : atoms_.utf8;
        XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(content.data()), static_cast<int>(content.size()));
      }
    } else {
      reply.property = None;
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display_, request.requestor, False, NoEventMask, &event);
    XFlush(display_);
  }

  Display* display_;
  Window window_;
  Atoms atoms_;
  std::mutex mutex_;
  std::map<Atom, std::string> texts_;
};

// Each handle has its own connection, so convert can drain the event queue without taking events
// from anyone else. Writes go through ClipboardOwner instead, which is why written text stays
// available after the handle is closed.
class LinuxPasteboardHandle final : public PasteboardHandle {
 public:
  LinuxPasteboardHandle(Display* display, const char* selection)
      : display_(display),
        window_(create_hidden_window(display)),
        atoms_(display),
        selection_(XInternAtom(display, selection, False)) {}

  ~LinuxPasteboardHandle() override {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  std::expected<std::string, std::string> read_text() override {
    Window owner = XGetSelectionOwner(display_, selection_);
    if (owner == None) return std::unexpected(std::string("the clipboard is empty"));
    // Our own text comes straight from memory, which also works for text too large for answer to
    // send. instance() opens the owner's connection here if no write has done so yet.
    if (ClipboardOwner* self = ClipboardOwner::instance(); self && owner == self->window()) {
      return self->text(selection_);
    }
    auto text = convert(atoms_.utf8);
    // STRING is tried only after the owner refused or gave no text. A timeout is returned at once
    // instead of starting a second wait.
    if (!text && text.error() == kNoText) text = convert(atoms_.string);
    return text;
  }

  std::expected<void, std::string> write_text(std::string_view text) override {
    ClipboardOwner* owner = ClipboardOwner::instance();
    if (!owner) return std::unexpected(std::string("cannot open the X display"));
    return owner->set_text(selection_, text);
  }

 private:
  // Also serves as a signal: read_text compares the error with this text to decide on its second
  // try, so convert and take_property must return it unchanged.
  static constexpr std::string_view kNoText = "the clipboard holds no text";

  std::expected<std::string, std::string> convert(Atom target) {
    // Both targets use the same property, so a value left from an earlier conversion is cleared
    // before the new request.
    XDeleteProperty(display_, window_, atoms_.property);
    XConvertSelection(display_, selection_, target, atoms_.property, window_, CurrentTime);
    XFlush(display_);
    // The deadline is set once, so unrelated events cannot prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionNotify && event.xselection.requestor == window_) {
          if (event.xselection.property == None) return std::unexpected(std::string(kNoText));
          return take_property();
        }
      }
      // After 120 ms, poll gets the remaining 180. Less than one millisecond rounds down to 0 and
      // ends the wait, so poll never receives a negative timeout, which would block without end.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::unexpected(std::string("the clipboard owner did not answer"));
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  std::expected<std::string, std::string> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in four-byte units, hence the division. True deletes the property once it has
    // been read to its end.
    if (XGetWindowProperty(display_, window_, atoms_.property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
      return std::unexpected(std::string("could not read the clipboard property"));
    }
    std::string text;
    if (data && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    // INCR announces a transfer in pieces and holds no text itself. It is tested before the
    // format, which would otherwise report "no text" and send read_text on to STRING. A missing
    // property has format 0 and ends in the check below.
    if (type == atoms_.incr) return std::unexpected(std::string("clipboard text too large to read"));
    if (format != 8) return std::unexpected(std::string(kNoText));
    return text;
  }

  Display* display_;
  Window window_;
  Atoms atoms_;
  Atom selection_;
};

class LinuxPasteboard final : public Pasteboard {
 public:
  explicit LinuxPasteboard(const char* selection) : selection_(selection) {}

  std::expected<std::unique_ptr<PasteboardHandle>, std::string> open() override {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::unexpected(std::string("cannot open the X display"));
    return std::make_unique<LinuxPasteboardHandle>(display, selection_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; both callers pass string
  // literals.
  const char* selection_;
};

}  // namespace

std::shared_ptr<Pasteboard> system_pasteboard() {
  static const auto pasteboard = std::make_shared<LinuxPasteboard>("CLIPBOARD");
  return pasteboard;
}

std::shared_ptr<Pasteboard> system_primary_selection() {
  static const auto selection = std::make_shared<LinuxPasteboard>("PRIMARY");
  return selection;
}

}  // namespace corva::platform
