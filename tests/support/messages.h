// The error lines of velmora.conf and of the command lines, read from
// tests/data/messages.tsv (its head says how the table is written).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One case of the table: its kind ("file", "velmora", "velmoractl"), its
// name, the line the program shows, and the input (the file's text, or one
// argument a field).
struct Message {
  std::string kind;
  std::string name;
  std::string line;
  std::vector<std::string> input;
};

namespace messages_detail {

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A field as written in the table, with \n, \r, \t, \\ and \xNN made the
// bytes they stand for; anything else after a backslash is kept as written,
// so a slip in the table shows in the comparison.
inline std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[i + 1];
    if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 't') {
      out += '\t';
    } else if (next == '\\') {
      out += '\\';
    } else if (next == 'x' && i + 3 < field.size() && HexDigit(field[i + 2]) >= 0 &&
               HexDigit(field[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(field[i + 2]) * 16 + HexDigit(field[i + 3]));
      i += 2;
    } else {
      out += field.substr(i, 2);
    }
    ++i;
  }
  return out;
}

}  // namespace messages_detail

// Every case of `kind`, in the table's order; none when the table cannot be
// read (the tests that use it then find no case and say so).
inline std::vector<Message> MessagesOf(std::string_view kind) {
  std::vector<Message> found;
  std::ifstream table(VELMORA_TEST_MESSAGES);
  std::string row;
  while (std::getline(table, row)) {
    if (row.empty() || row.front() == '#')
      continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = row.find('\t'); tab != std::string::npos;
         start = tab + 1, tab = row.find('\t', start)) {
      fields.push_back(messages_detail::Unescape(std::string_view(row).substr(start, tab - start)));
    }
    fields.push_back(messages_detail::Unescape(std::string_view(row).substr(start)));
    if (fields.size() < 3 || fields[0] != kind)
      continue;
    found.push_back(Message{fields[0], fields[1], fields[2], {fields.begin() + 3, fields.end()}});
  }
  return found;
}

}  // namespace testing_support
