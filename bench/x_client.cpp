/*
 * Finds and drives other programs' windows over one X connection. The constructor asks for events
 * about the root's children, WaitMapped reads them to pick out a program's window and time its
 * drawing, and the other methods close, iconify, restore or query a window already found. Server
 * errors are swallowed, since a window can vanish at any moment, so outcomes are judged by return
 * values and by asking for the window's state again.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "clock.h"
#include "process.h"

namespace bench {
namespace {

// Xlib's default handler ends the process on a protocol error, such as a request for a window just
// destroyed.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Which pixels of one window have been drawn, from XDamage's rectangles.
class Coverage {
 public:
  // True once every pixel of the window is drawn.
  bool Add(const XRectangle& area, const XRectangle& window) {
    // The first rectangle fixes the size of the map; later ones are clipped to it.
    if (drawn_.empty()) {
      width_ = window.width;
      height_ = window.height;
      drawn_.assign(static_cast<std::size_t>(width_) * height_, 0);
    }
    const int right = std::min<int>(area.x + area.width, width_);
    const int bottom = std::min<int>(area.y + area.height, height_);
    for (int y = std::max<int>(area.y, 0); y < bottom; ++y) {
      for (int x = std::max<int>(area.x, 0); x < right; ++x) {
        auto& pixel = drawn_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)];
        // Overlapping rectangles count a pixel once, so count_ equals the map's size only when no
        // pixel is left.
        if (pixel == 0) {
          pixel = 1;
          ++count_;
        }
      }
    }
    return count_ == drawn_.size();
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> drawn_;
  std::size_t count_ = 0;
};

// How long WaitMapped goes on after the first drawing for a window that is not yet complete.
constexpr std::int64_t kCompleteAfterFirst = kSecond;

}  // namespace

// Moves the damage gathered so far into `parts`, replacing what that held, and returns its area in
// pixels. A region's rectangles do not overlap, so their areas can be added. `bounds` may be null;
// with no damage it is set to all zeros.
double SubtractDamage(Display* display, Damage damage, XserverRegion parts, XRectangle* bounds) {
  XDamageSubtract(display, damage, None, parts);
  int count = 0;
  XRectangle box{};
  XRectangle* rects = XFixesFetchRegionAndBounds(display, parts, &count, &box);
  double area = 0;
  for (int i = 0; i < count; ++i) {
    area += static_cast<double>(rects[i].width) * rects[i].height;
  }
  if (rects != nullptr) {
    XFree(rects);
  }
  if (bounds != nullptr) {
    *bounds = count > 0 ? box : XRectangle{};
  }
  return area;
}

XClient::XClient(const std::string& display, std::string window_name)
    : window_name_(std::move(window_name)) {
  // Holds for the whole process, not only for this connection.
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) {
    std::fprintf(stderr, "velmora_bench: cannot open display %s\n", display.c_str());
    std::exit(2);
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "velmora_bench: the X server has no XTest\n");
    std::exit(2);
  }
  // Unlike XTest, XDamage may be missing: WaitMapped then waits for the mapping alone.
  damage_ok_ = XDamageQueryExtension(display_, &damage_event_, &error) != 0;
  root_ = XDefaultRootWindow(display_);
  XSelectInput(display_, root_, SubstructureNotifyMask);
  net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
  net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
  wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  wm_state_ = XInternAtom(display_, "WM_STATE", False);
  // The server has taken the event selection when this returns, so a program started next cannot
  // map its window unseen.
  XSync(display_, False);
}

void XClient::WatchFor(std::string window_name, bool prefix) {
  window_name_ = std::move(window_name);
  prefix_ = prefix;
}

XClient::~XClient() {
  XCloseDisplay(display_);
}

// Ends at the deadline, when the program ends, or once the window is mapped and, if drawing is
// watched, complete. The result can therefore hold a window without paint_ns or complete_ns, and
// is empty only when no matching window mapped.
std::optional<XClient::Mapped> XClient::WaitMapped(pid_t pid, std::int64_t timeout_ns, bool paint) {
  std::int64_t deadline = MonotonicNs() + timeout_ns;
  std::optional<Mapped> mapped;
  Coverage coverage;
  std::vector<Damage> damages;
  const bool drawing = paint && damage_ok_;
  while (MonotonicNs() < deadline && !(mapped && (!drawing || mapped->complete_ns))) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // The time the event is read here, which the figures in the result are made of.
      const std::int64_t now = MonotonicNs();
      if (event.type == CreateNotify && drawing) {
        // Every rectangle drawn, not only the first: whether the window is
        // complete needs them all. Created before it maps, so that no
        // drawing is missed.
        damages.push_back(
            XDamageCreate(display_, event.xcreatewindow.window, XDamageReportRawRectangles));
      } else if (event.type == MapNotify && !mapped && IsChildWindow(event.xmap.window, pid)) {
        mapped = Mapped{event.xmap.window, now, std::nullopt, std::nullopt};
      } else if (event.type == damage_event_ + XDamageNotify && mapped && !mapped->complete_ns) {
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // Each new child of the root has a damage object of its own, so other windows' drawing
        // arrives here too.
        if (damage.drawable != mapped->window) {
          continue;
        }
        if (!mapped->paint_ns) {
          mapped->paint_ns = now;
          // Only ever shortens the wait: with 3 s left it becomes 1 s, with 0.4 s left it stays.
          deadline = std::min(deadline, now + kCompleteAfterFirst);
        }
        if (coverage.Add(damage.area, damage.geometry)) {
          mapped->complete_ns = now;
        }
      }
    }
    if (!Running(pid)) {
      break;
    }
    pollfd ready{XConnectionNumber(display_), POLLIN, 0};
    // Wakes for an event, or after 10 ms to check the program and the deadline again.
    poll(&ready, 1, 10);
  }
  for (const Damage damage : damages) {
    XDamageDestroy(display_, damage);
  }
  // Events left over must not be taken by the next WaitMapped for those of its own program.
  Drain();
  return mapped;
}

void XClient::Drain() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

// Asks the program to close, as a window manager does for the close box; it does not wait for the
// window to go.
void XClient::Close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wm_protocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wm_delete_);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

// Tries the window manager first. If the window is still viewable after 200 ms, as when no manager
// runs, it sets the state and unmaps the window itself; the result tells which way worked.
XClient::Iconified XClient::Iconify(Window window) {
  XIconifyWindow(display_, window, XDefaultScreen(display_));
  XFlush(display_);
  if (WaitViewable(window, false, 200 * kMs)) {
    return Iconified::kByWindowManager;
  }
  // Set before the unmapping, so that a program reading WM_STATE when it is unmapped finds it
  // iconic.
  SetWmState(window, IconicState);
  XUnmapWindow(display_, window);
  XFlush(display_);
  return WaitViewable(window, false, kSecond) ? Iconified::kByHarness : Iconified::kNot;
}

bool XClient::Restore(Window window) {
  SetWmState(window, NormalState);
  XMapWindow(display_, window);
  XFlush(display_);
  return WaitViewable(window, true, kSecond);
}

// False also for a window that no longer exists, so waiting for a window to be hidden succeeds
// when it is destroyed.
bool XClient::Viewable(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

bool XClient::WaitViewable(Window window, bool viewable, std::int64_t timeout_ns) {
  const std::int64_t deadline = MonotonicNs() + timeout_ns;
  while (Viewable(window) != viewable) {
    if (MonotonicNs() >= deadline) {
      return false;
    }
    SleepNs(kMs);
  }
  return true;
}

void XClient::SetWmState(Window window, long state) {
  // Xlib takes format 32 data as an array of long, even where long has 64 bits.
  const long value[2] = {state, static_cast<long>(None)};  // the state, no icon window
  XChangeProperty(display_, window, wm_state_, wm_state_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value), 2);
}

double XClient::TakeDamage(Damage damage, XserverRegion parts) {
  return SubtractDamage(display_, damage, parts);
}

bool XClient::IsChildWindow(Window window, pid_t pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool pid_matches = true;  // a client that sets no _NET_WM_PID is judged by name
  if (XGetWindowProperty(display_, window, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1 && format == 32) {
      // Format 32 data comes back as long too, so a whole long is copied out.
      long value = 0;
      std::memcpy(&value, data, sizeof value);
      pid_matches = value == pid;
    }
    XFree(data);
  }
  const std::string name = Name(window);
  return pid_matches && (prefix_ ? name.starts_with(window_name_) : name == window_name_);
}

std::string XClient::Name(Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // The length counts 32-bit units: 256 of them allow a name of up to 1024 bytes.
  if (XGetWindowProperty(display_, window, net_wm_name_, 0, 256, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) {
      name.assign(reinterpret_cast<const char*>(data), count);
    }
    XFree(data);
  }
  // Falls back to WM_NAME for a window without a usable _NET_WM_NAME.
  if (name.empty()) {
    char* fetched = nullptr;
    if (XFetchName(display_, window, &fetched) != 0 && fetched != nullptr) {
      name = fetched;
      XFree(fetched);
    }
  }
  return name;
}

}  // namespace bench
