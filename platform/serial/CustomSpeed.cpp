// Apart from the rest of the layer: the kernel's termios2 header clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/Error.h"

namespace serial::detail {

bool SetCustomSpeed(int descriptor, uint32_t baudRate) {
  struct termios2 attributes {};
  if (ioctl(descriptor, TCGETS2, &attributes) != 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  attributes.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  attributes.c_ispeed = baudRate;
  attributes.c_ospeed = baudRate;
  if (ioctl(descriptor, TCSETS2, &attributes) != 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace serial::detail
