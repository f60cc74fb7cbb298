// Gives each test a file of its own for the recording port library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "recording/recording_file.h"

namespace testing_support {

using portio::ReadRecording;
using portio::RecordedWrite;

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
