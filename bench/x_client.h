// The harness's connection to its X server: it sees the programs' windows
// map and draw (XDamage), presses in them (XTest), iconifies, restores and
// closes them.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

// Subtracts what has been drawn into `damage` so far into `parts`, a region
// of the caller's: the area in pixels and, with `bounds`, its bounding box
// (empty when nothing was drawn).
double SubtractDamage(Display* display, Damage damage, XserverRegion parts,
                      XRectangle* bounds = nullptr);

class XClient {
 public:
  // Opens `display` and watches its top-level windows for one named
  // `window_name`. Exits the harness when the display or XTest is missing.
  XClient(const std::string& display, std::string window_name);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // From now on watches for windows named `window_name`, or, with
  // `prefix`, whose name begins with it.
  void WatchFor(std::string window_name, bool prefix = false);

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

  // Iconifies the window as a task bar does: XIconifyWindow, a request to
  // the window manager. Where none unmaps it within 200 ms (the harness's
  // X server has no window manager), does the manager's work itself, as
  // ICCCM has it: WM_STATE IconicState, then the unmap. Says who unmapped
  // it, or that it did not unmap within a second.
  enum class Iconified { kByWindowManager, kByHarness, kNot };
  Iconified Iconify(Window window);

  // Maps it again, WM_STATE NormalState. True once it is viewable.
  bool Restore(Window window);

  // Whether it is mapped and viewable.
  bool Viewable(Window window);

  // Pixels of `damage`'s window drawn since the last call; `parts` is a
  // region of the caller's to hold them.
  double TakeDamage(Damage damage, XserverRegion parts);

 private:
  bool IsChildWindow(Window window, pid_t pid);
  std::string Name(Window window);

  bool WaitViewable(Window window, bool viewable, std::int64_t timeout_ns);
  void SetWmState(Window window, long state);

  std::string window_name_;
  bool prefix_ = false;
  Display* display_ = nullptr;
  Window root_ = 0;
  bool damage_ok_ = false;
  int damage_event_ = 0;
  Atom net_wm_pid_ = None, net_wm_name_ = None, wm_protocols_ = None, wm_delete_ = None,
       wm_state_ = None;
};

}  // namespace bench
