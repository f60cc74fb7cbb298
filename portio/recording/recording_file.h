// The file the recording port library writes: one line a write,
// "<address> <byte> <monotonic ns>", all decimal.
#pragma once

#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

namespace portio {

struct RecordedWrite {
  int address = 0;
  int byte = 0;
  long long monotonic_ns = 0;  // CLOCK_MONOTONIC when PortOut was called
  // Which byte went where; the time is not compared.
  friend bool operator==(const RecordedWrite& a, const RecordedWrite& b) {
    return a.address == b.address && a.byte == b.byte;
  }
};

inline std::vector<RecordedWrite> ParseRecording(std::istream& in) {
  std::vector<RecordedWrite> writes;
  RecordedWrite w;
  while (in >> w.address >> w.byte >> w.monotonic_ns) {
    writes.push_back(w);
  }
  return writes;
}

inline std::vector<RecordedWrite> ReadRecording(const std::filesystem::path& file) {
  std::ifstream in(file);
  return ParseRecording(in);
}

}  // namespace portio
