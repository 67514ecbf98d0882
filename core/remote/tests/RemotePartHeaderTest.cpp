#include <gtest/gtest.h>

#include <string>

#include "core/device/framing/CommandBlock.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/DateTime.h"

namespace {

// A part's Time-Stamp that cannot be read says no more than a missing one: the
// picture keeps the time its reader gave it instead of a date in 1601.
TEST(RemotePartHeader, AnUnreadableTimeStampIsAsMissing) {
  struct SCase {
    const char* Header;
    const char* Expected;  // UTC, or nullptr for the time given before
  } const cases[] = {
      {"Time-Stamp: 01-03-2026 10:00:05.250\r\n", "2026-03-01 10:00:05.250"},
      {"Time-Stamp: 31-2-2026 25:61:00.000\r\n", nullptr},
      {"Time-Stamp: 31-02-2026 10:00:00.000\r\n", nullptr},
      {"Time-Stamp: 2026-03-01T10:00:05Z\r\n", nullptr},
      {"Time-Stamp: \r\n", nullptr},
      {"Index-Number: 3\r\n", nullptr},
  };
  const CDateTime given = CDateTime().SetFromFields(2026, 12, 16, 12, 0, 0, 0, 0, true);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Header);
    CCommandBlock reply;
    reply.Command = CDataArray((std::string("Content-Type: image/jpeg\r\n") + c.Header).c_str());
    const CRemotePartHeader header(reply, true);
    CDateTime time = given;
    EXPECT_EQ(header.GetTime("Time-Stamp", time), c.Expected != nullptr);
    EXPECT_EQ(time.Format("%Y-%O-%D %H:%M:%S.%03L", true),
              c.Expected != nullptr ? c.Expected : "2026-12-16 12:00:00.000");
  }
}

}  // namespace
