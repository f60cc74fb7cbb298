// Gives each test a file of its own for the recording port library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "recording/recording_file.h"
#include "support/scoped_environment.h"

namespace testing_support {

using portio::ReadRecording;
using portio::RecordedWrite;

// Points PORTIO_RECORD at a fresh file for the life of the object, and
// asks for no failure (PORTIO_FAIL empty) meanwhile.
class Recording {
 public:
  Recording()
      : path_(std::filesystem::temp_directory_path() /
              ("velmora-record-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) +
               ".txt")) {
    std::filesystem::remove(path_);
  }
  ~Recording() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  std::vector<RecordedWrite> Writes() const { return ReadRecording(path_); }
  const std::filesystem::path& path() const { return path_; }

  // Appends "ADDRESS BYTE NS" as a write by another program: what the
  // recording library reads back from `address` from now on.
  void Put(int address, int byte) const {
    std::ofstream out(path_, std::ios::app);
    out << address << ' ' << byte << " 0\n";
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
  ScopedEnvironment record_{"PORTIO_RECORD", path_.c_str()};
  // No failure asked for from the recording library meanwhile: present but
  // empty, so that a test that asks for one later only replaces its value,
  // and moves no environment array under a thread that reads the port.
  ScopedEnvironment fail_{"PORTIO_FAIL", ""};
};

// The lines of a file, such as the recording library's log of reads
// (PORTIO_READS); 0 where there is none.
inline int LinesIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    ++count;
  }
  return count;
}

}  // namespace testing_support
