// The harness's connection to its X server: it sees the programs' windows
// map and draw (XDamage), presses in them (XTest) and closes them.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

class XClient {
 public:
  // Opens `display` and watches its top-level windows for one named
  // `window_name`. Exits the harness when the display or XTest is missing.
  XClient(const std::string& display, std::string window_name);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  bool damage_ok() const { return damage_ok_; }

  struct Mapped {
    Window window = 0;
    std::int64_t ns = 0;                      // when the harness read the MapNotify
    std::optional<std::int64_t> paint_ns;     // the first drawing in it after that
    std::optional<std::int64_t> complete_ns;  // when every pixel of it had been drawn
  };

  // The MapNotify of the child's window, or nothing when the child ends or
  // `timeout_ns` passes first. With `paint`, waits on until the window has
  // been drawn all over, at most a second past its first drawing.
  std::optional<Mapped> WaitMapped(pid_t pid, std::int64_t timeout_ns, bool paint = false);

  // Throws away whatever events have come.
  void Drain();

  // The close box: the window manager's request to close.
  void Close(Window window);

  // Pixels of `damage`'s window drawn since the last call; `parts` is a
  // region of the caller's to hold them.
  double TakeDamage(Damage damage, XserverRegion parts);

 private:
  bool IsChildWindow(Window window, pid_t pid);
  std::string Name(Window window);

  std::string window_name_;
  Display* display_ = nullptr;
  Window root_ = 0;
  bool damage_ok_ = false;
  int damage_event_ = 0;
  Atom net_wm_pid_ = None, net_wm_name_ = None, wm_protocols_ = None, wm_delete_ = None;
};

}  // namespace bench
