// The sentences of the engine's errors: what an access tried and why it
// failed, in the words the report gives a failing address too. Built from
// the kernel's ports as data (kernel_ports.h) alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kernel_ports.h"

namespace portio {

// What the engine's `permit` returns on a processor without an I/O port space.
inline constexpr int kNoPortIo = -1;

// What an access was to do, for the sentence that says it failed.
enum class AccessKind { Write, Read, Change };

std::string NoDriverText(const std::filesystem::path& parport_proc);
std::string NoPortText(std::uint16_t address);
std::string BusyText(std::uint16_t address, int number, const std::string& holder);
// Why the node of a port at `address` cannot be used; only for a node that is
// not ppdev's own.
std::string NodeProblemText(const Node& node, int number, std::uint16_t address);
std::string NoPermissionText(const std::filesystem::path& node, gid_t group);
std::string OpenErrorText(const std::filesystem::path& node, int err);
std::string ChangedText(const std::filesystem::path& node);
std::string ClaimErrorText(int number, int err);
std::string RegisterErrorText(int number, AccessKind kind, int err);
std::string DirectErrorText(std::uint16_t address, int err);
// The port's own programs' lock is held, by a program that no holder names.
std::string LockHolderText(int number);
// A register of a ppdev port that the access cannot reach: the control
// register (base + 2), or for a change the status register (base + 1).
std::string OtherRegisterText(AccessKind kind, std::uint16_t address, int number,
                              std::uint16_t base);
// The whole failure: what was tried each way, and how to get access.
std::string FailureText(AccessKind kind, std::uint16_t address, const std::string& ppdev,
                        const std::string& direct, const std::optional<std::string>& lockdown);

// Pieces that the report says in the same words.
std::string GroupName(gid_t gid);
std::string MissingNodeText(const std::filesystem::path& node);
std::string CannotLookText(const Node& node);
std::string NotPpdevTail(int number);
// How to get access, said once: after a failure, or at the end of the report.
std::string RemedyText(const std::optional<std::string>& lockdown);

}  // namespace portio
