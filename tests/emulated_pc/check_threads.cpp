// Direct I/O from two threads. ioperm grants the calling thread only (a
// thread made later inherits it, one already running does not), so a
// library that remembered opened addresses for the whole process would let
// the second thread's outb die of SIGSEGV. Both threads exist before either
// writes; they write in turn to the same address, and every byte must land.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "checks.h"
#include "guest_ports.h"
#include "machine.h"
#include "port_library.h"

namespace emulated_pc {
namespace {

constexpr int kWrites = 6;  // bytes 1 to 6, thread 0 writing the odd ones

// Hands the turn to one writer at a time and waits for its outcome.
class Turns {
 public:
  // A writer: says it runs, then writes each byte it is given.
  void Writer(int me, const PortLibrary& library) {
    std::unique_lock lock(mutex_);
    ++ready_;
    changed_.notify_all();
    for (;;) {
      changed_.wait(lock, [&] { return done_ || turn_ == me; });
      if (done_) {
        return;
      }
      library.port_out(kLpt1, static_cast<unsigned char>(byte_));
      const char* error = library.last_error();
      error_ = error != nullptr ? error : "";
      turn_ = -1;
      changed_.notify_all();
    }
  }

  bool WaitReady(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready_ == count; });
  }

  // The writer's error, empty when its PortOut succeeded.
  std::string Write(int writer, int byte) {
    std::unique_lock lock(mutex_);
    turn_ = writer;
    byte_ = byte;
    changed_.notify_all();
    changed_.wait(lock, [&] { return turn_ == -1; });
    return error_;
  }

  void Finish() {
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ready_ = 0;
  int turn_ = -1;  // the writer whose turn it is, -1 while none
  int byte_ = 0;
  std::string error_;
  bool done_ = false;
};

// In a child, so that a crash is reported rather than ending the phase.
int WriteInTurns(Report& report) {
  const PortLibrary library;
  if (library.port_out == nullptr || library.last_error == nullptr) {
    report.Check("both-threads-ready", false, "cannot load libportio.so: " + library.Error());
    return report.ExitCode();
  }
  Turns turns;
  std::thread first([&] { turns.Writer(0, library); });
  std::thread second([&] { turns.Writer(1, library); });
  const bool ready = turns.WaitReady(2);
  report.Check("both-threads-ready", ready, "two threads run before either has written");
  Faults bytes;
  std::string landed;
  for (int i = 0; ready && i < kWrites; ++i) {
    const int byte = i + 1;
    const int writer = i % 2;
    // Flushed first: the write is where a faulty library dies.
    std::printf("thread %d writes %d to 0x378\n", writer, byte);
    std::fflush(stdout);
    const std::string error = turns.Write(writer, byte);
    const auto now = Peek();
    std::string what = "thread " + std::to_string(writer) + "'s " + Byte(byte);
    if (!error.empty()) {
      bytes.Add(what + " failed: " + error);
    } else if (!now || now->at(kLpt1) != byte) {
      bytes.Add(what + ": 0x378 holds " + (now ? Byte(now->at(kLpt1)) : std::string("?")));
    }
    AppendListed(landed, what, ", ");
  }
  turns.Finish();
  first.join();
  second.join();
  report.Check("every-byte-lands", ready && bytes.None(),
               bytes.Text("each in 0x378 in turn: " + landed));
  return report.ExitCode();
}

}  // namespace

int RunThreads() {
  Report report("threads");
  if (std::filesystem::exists(kParportProc)) {
    report.Check("drivers", false, "parport is loaded");
    return report.ExitCode();
  }
  const auto before = Peek();
  if (!report.Check("read-back", before.has_value(),
                    before ? "before the writes: " + Show(*before) : "unreadable")) {
    return report.ExitCode();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(WriteInTurns(report));
  }
  int status = 0;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  std::string ended = "the writers' process ";
  if (!waited) {
    ended += "could not be started or waited for";
  } else if (WIFSIGNALED(status)) {
    ended += "died of signal ";
    ended += std::to_string(WTERMSIG(status));
    ended += " (";
    ended += strsignal(WTERMSIG(status));
    ended += ')';
  } else {
    ended += "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  report.Check("no-crash", waited && WIFEXITED(status), ended);
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report.ExitCode() : 1;
}

}  // namespace emulated_pc
