/*
 * Fills a buffer from getrandom, which may return fewer bytes than asked or be interrupted by a
 * signal, so it loops until the count is reached.
 */
#include "platform/os/Random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/os/Error.h"

namespace os {

bool GetRandomBytes(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = getrandom(static_cast<char*>(buffer) + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      SetLastErrorFromErrno(got < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace os
