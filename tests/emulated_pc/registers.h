// The data registers as the root helper emulated_pc_peek reads them, and
// which addresses this process has direct I/O rights on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace emulated_pc {

using Registers = std::map<std::uint16_t, int>;

// The folder of this program, where the other guest programs are.
std::filesystem::path OwnFolder();

// Runs a program and returns its standard output when it exits with 0.
std::optional<std::string> RunCapture(const std::vector<std::string>& args);

// The data registers of every readable port.
std::optional<Registers> Peek();

// One register, any of a port's, as the root helper reads it.
std::optional<int> PeekOne(std::uint16_t address);

// "0A"
std::string Byte(int value);

// "0x278=07 0x378=06"
std::string Show(const Registers& registers);

// Whether a forked child of this process may read `port` with inb: it
// inherits the ioperm rights, and dies of the fault where it has none.
bool ChildMayRead(std::uint16_t port);

}  // namespace emulated_pc
