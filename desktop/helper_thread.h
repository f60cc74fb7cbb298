// A piece of the program's start run on a thread of its own, beside the main
// thread's work.
#pragma once

#include <concepts>
#include <system_error>
#include <thread>
#include <utility>

namespace desktop {

// The work may also be done later by whoever first needs its result, so a
// thread that cannot be started is no failure: the work is then left to
// them. The thread ends by the time the object does.
class HelperThread {
 public:
  template <std::invocable Work>
  explicit HelperThread(Work&& work) {
    try {
      thread_ = std::jthread(std::forward<Work>(work));
    } catch (const std::system_error&) {
      // No thread: nothing is done here.
    }
  }

  // Waits for the work to end; at once when it has, or never started.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::jthread thread_;
};

}  // namespace desktop
