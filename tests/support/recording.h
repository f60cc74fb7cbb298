// Reads what the recording port library wrote, and gives each test a file of
// its own to record into.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace testing_support {

struct RecordedWrite {
  int address = 0;
  int byte = 0;
  long long monotonic_ns = 0;
  friend bool operator==(const RecordedWrite& a, const RecordedWrite& b) {
    return a.address == b.address && a.byte == b.byte;  // the time is not compared
  }
};

inline std::vector<RecordedWrite> ReadRecording(const std::filesystem::path& file) {
  std::vector<RecordedWrite> writes;
  std::ifstream in(file);
  RecordedWrite w;
  while (in >> w.address >> w.byte >> w.monotonic_ns) {
    writes.push_back(w);
  }
  return writes;
}

// Points PORTIO_RECORD at a fresh file for the life of the object.
class Recording {
 public:
  Recording()
      : path_(std::filesystem::temp_directory_path() /
              ("velmora-record-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) +
               ".txt")) {
    std::filesystem::remove(path_);
    ::setenv("PORTIO_RECORD", path_.c_str(), 1);
    ::unsetenv("PORTIO_FAIL");
  }
  ~Recording() {
    ::unsetenv("PORTIO_RECORD");
    ::unsetenv("PORTIO_FAIL");
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  std::vector<RecordedWrite> Writes() const { return ReadRecording(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace testing_support
