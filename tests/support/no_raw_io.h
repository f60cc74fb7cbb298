// Takes CAP_SYS_RAWIO from this process, so that direct port I/O is refused
// here as it is to an ordinary user, also when the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

inline bool DropRawIo() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  const unsigned bit = 1u << (CAP_SYS_RAWIO % 32);
  data[CAP_SYS_RAWIO / 32].effective &= ~bit;
  data[CAP_SYS_RAWIO / 32].permitted &= ~bit;
  data[CAP_SYS_RAWIO / 32].inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace testing_support
