// The floor that velmoractl is measured against: the least a program can do
// for the same work. It loads the port library by file name as velmoractl
// does and, for "set", changes d0 to 1 by one PortChange; for "watch MS
// SECONDS", sleeps MS milliseconds on the monotonic clock and reads the
// status and data registers, over and over, for SECONDS seconds, printing a
// line for each change.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: velmoractl_floor set | watch MS SECONDS\n", stderr);
    return 2;
  }
  void* library = dlopen("libportio.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Change = unsigned char (*)(unsigned short, unsigned char, unsigned char);
  using Read = unsigned char (*)(unsigned short);
  using LastError = const char* (*)();
  const auto change = reinterpret_cast<Change>(dlsym(library, "PortChange"));
  const auto read = reinterpret_cast<Read>(dlsym(library, "PortRead"));
  const auto last_error = reinterpret_cast<LastError>(dlsym(library, "PortLastError"));
  if (change == nullptr || read == nullptr || last_error == nullptr) {
    std::fputs("the library lacks PortChange, PortRead or PortLastError\n", stderr);
    return 1;
  }
  if (std::strcmp(argv[1], "set") == 0) {
    change(0x378, 0x00, 0x01);
    return last_error() == nullptr ? 0 : 1;
  }
  if (std::strcmp(argv[1], "watch") != 0 || argc != 4) {
    return 2;
  }
  const long interval_ns = std::atol(argv[2]) * 1000000L;
  const long long end_ns = std::atoll(argv[3]) * 1000000000LL;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  timespec next = start;
  unsigned char status = read(0x379);
  unsigned char data = read(0x378);
  for (;;) {
    next.tv_nsec += interval_ns;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned char s = read(0x379);
    const unsigned char d = read(0x378);
    if (s != status || d != data) {
      std::printf("%lld.%09ld %02x %02x\n", static_cast<long long>(now.tv_sec), now.tv_nsec, s, d);
      std::fflush(stdout);
      status = s;
      data = d;
    }
    if ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) >= end_ns) {
      return 0;
    }
  }
}
