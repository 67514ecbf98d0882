#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sound/SoundSystem.h"

namespace sound {

// Sound libraries ask for nice -20 (or realtime) and take nothing when refused; a user's
// limits (RLIMIT_NICE) may still allow some of it.
void RaiseSoundThread() {
  const auto self = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return;
  if (current <= -20 || setpriority(PRIO_PROCESS, self, -20) == 0) return;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return;
  const int floor =
      limit.rlim_cur == RLIM_INFINITY ? -20 : std::max(-20, 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)));
  if (floor < current) setpriority(PRIO_PROCESS, self, floor);
}

}  // namespace sound
