// The harness's one clock: CLOCK_MONOTONIC, the clock of the recording port
// library's records, so that its times and ours compare directly.
#pragma once

#include <cstdint>

namespace bench {

inline constexpr std::int64_t kMs = 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t MonotonicNs();

// Milliseconds from `start_ns` to `ns`.
double MsSince(std::int64_t start_ns, std::int64_t ns);

// Sleeps `ns`, through signals; nothing when `ns` is not positive.
void SleepNs(std::int64_t ns);

}  // namespace bench
