#include "registers.h"

#include <fcntl.h>
#include <sys/io.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "check_report.h"
#include "guest_ports.h"
#include "machine.h"

namespace emulated_pc {

std::filesystem::path OwnFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::optional<std::string> RunCapture(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  // Built before the fork: a child of a threaded process may not allocate.
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

std::optional<int> PeekOne(std::uint16_t address) {
  const auto text = RunCapture({(OwnFolder() / "emulated_pc_peek").string(), Hex(address)});
  if (!text) {
    return std::nullopt;
  }
  const auto eq = text->find('=');
  return eq == std::string::npos ? std::nullopt
                                 : std::optional<int>(std::stoi(text->substr(eq + 1), nullptr, 16));
}

std::optional<Registers> Peek() {
  std::vector<std::string> args{(OwnFolder() / "emulated_pc_peek").string()};
  for (const std::uint16_t port : kReadable) {
    args.push_back(Hex(port));
  }
  const auto text = RunCapture(args);
  if (!text) {
    return std::nullopt;
  }
  Registers registers;
  std::istringstream fields(*text);
  std::string field;
  while (fields >> field) {
    const auto eq = field.find('=');
    if (eq == std::string::npos) {
      return std::nullopt;
    }
    registers[static_cast<std::uint16_t>(std::stoul(field.substr(0, eq), nullptr, 16))] =
        std::stoi(field.substr(eq + 1), nullptr, 16);
  }
  if (registers.size() != kReadable.size()) {
    return std::nullopt;
  }
  return registers;
}

std::string Byte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Show(const Registers& registers) {
  std::string text;
  for (const auto& [address, value] : registers) {
    AppendListed(text, Hex(address), " ");
    text += '=';
    text += Byte(value);
  }
  return text;
}

bool ChildMayRead(std::uint16_t port) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(STDERR_FILENO);  // a sanitizer would report the fault at length
    static_cast<void>(inb(port));
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace emulated_pc
