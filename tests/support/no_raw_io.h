// Takes capabilities from this process or thread, so that what they would
// allow is refused here as it is to an ordinary user, also when the tests run
// as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace testing_support {

// The raw system call changes the calling thread alone; threads started
// afterwards inherit the change.
inline bool DropCapabilities(std::initializer_list<int> capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (const int capability : capabilities) {
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    data[capability / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

inline bool DropRawIo() {
  return DropCapabilities({CAP_SYS_RAWIO});
}

}  // namespace testing_support
