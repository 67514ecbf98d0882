#pragma once
// Where the Digest operations find the user name and password of a recording server when
// the caller gives none: the remote PC manager answers from the "User Name" and "Password"
// of the server's interrogator. It registers itself here while it exists; while none is
// registered, no server has credentials. Registration happens during start-up and shutdown
// (and in tests); any thread may look up meanwhile.

#include <cstdint>

#include "core/runtime/StdStr.h"

class IServerCredentials {
 public:
  // The credentials of the server's interrogator (private ones included); false when no
  // interrogator serves that server name.
  virtual bool FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) = 0;
  // The same for the server at that port: two servers on one host may have different
  // credentials. Port 0 or no interrogator of the port: as FindServerCredentials.
  virtual bool FindServerCredentialsAt(const char* serverName, int32_t port, CStdStr& userName, CStdStr& password) {
    return FindServerCredentials(serverName, userName, password);
  }

 protected:
  ~IServerCredentials() = default;
};

// Null while none is registered.
IServerCredentials* GetServerCredentials();
void SetServerCredentials(IServerCredentials* credentials);
