#pragma once
// The records that name a device or an open recording across the core: a device of this PC
// by its local id, a device of a recording server by its id there and the server's name, an
// open recording by its movie-file or audio-file handle.

#include <cstdint>

#include "core/runtime/StdStr.h"

struct SObvCoreDeviceId {
  // The server name is always a text, never a string-resource id; null gives empty.
  SObvCoreDeviceId(int32_t localId = 0, int32_t remoteId = 0, const char* serverName = nullptr)
      : LocalId(localId), RemoteId(remoteId) {
    ServerName = serverName;
  }

  // {0, 0, ""}.
  bool IsEmpty() const { return LocalId == 0 && RemoteId == 0 && ServerName.empty(); }

  // True when the server names are equal byte for byte, or both resolve to the same address
  // (compared as dotted texts). May block on name resolution.
  bool IsSameServer(const char* serverName) const;

  // Symmetric equality:
  // - both local ids set: equal local ids (remote id and server play no part);
  // - one local id set: it equals the other's remote id and the other's server is this PC
  //   (IsLocalHostName: empty, "127.0.0.1", "localhost" or a name of this PC);
  // - no local id: equal remote ids on the same server (IsSameServer).
  // May block on name resolution.
  bool Equals(const SObvCoreDeviceId& other) const;

  int32_t LocalId;   // id in this PC's core; 0 when addressed through a server
  int32_t RemoteId;  // id on the server named by ServerName; 0 when not
  CStdStr ServerName;
};

// The key by which every call of the core interface names its device or recording.
// Trace form: "(ID:LocalId=%d,RemoteId=%ld,RemoteServerName=%s,MovieFileId=%ld,AudioFileId=%ld)".
struct SObvCoreExtendedId {
  // The server name is always a text; null gives empty.
  SObvCoreExtendedId(int32_t localId = 0, int32_t remoteId = 0,
                     const char* remoteServerName = nullptr, int32_t movieFileId = 0,
                     int32_t audioFileId = 0)
      : LocalId(localId), RemoteId(remoteId), MovieFileId(movieFileId), AudioFileId(audioFileId) {
    RemoteServerName = remoteServerName;
  }
  SObvCoreExtendedId(const SObvCoreExtendedId&) = default;
  SObvCoreExtendedId(SObvCoreExtendedId&&) noexcept = default;
  SObvCoreExtendedId& operator=(const SObvCoreExtendedId&) = default;
  SObvCoreExtendedId& operator=(SObvCoreExtendedId&&) noexcept = default;
  virtual ~SObvCoreExtendedId() = default;

  // Every number 0 and no server name: names nothing.
  bool IsEmpty() const {
    return LocalId == 0 && RemoteId == 0 && MovieFileId == 0 && AudioFileId == 0 &&
           RemoteServerName.empty();
  }
  // Makes the id empty; callers do so after unloading the file it named.
  void Clear() {
    LocalId = 0;
    RemoteId = 0;
    MovieFileId = 0;
    AudioFileId = 0;
    RemoteServerName.clear();
  }

  int32_t LocalId;
  int32_t RemoteId;
  CStdStr RemoteServerName;
  int32_t MovieFileId;  // open movie recording, 1 to 256; 0 when none
  int32_t AudioFileId;  // open audio recording, 1 to 256; 0 when none
};

// A device key qualified by one number: the device category when it keys a device, the
// media type mask when it names a storage location used by a device.
struct STypedExtendedId : SObvCoreDeviceId {
  STypedExtendedId() : Category(0) {}
  STypedExtendedId(const SObvCoreDeviceId& key, int32_t category)
      : SObvCoreDeviceId(key), Category(category) {}

  int32_t Category;
};

// A pin of an I/O device.
struct SIoPinRef {
  SIoPinRef() : PinNumber(-1), PinType(-1) {}
  SIoPinRef(const SObvCoreDeviceId& deviceId, int32_t pinNumber, int32_t pinType)
      : DeviceId(deviceId), PinNumber(pinNumber), PinType(pinType) {}

  SObvCoreDeviceId DeviceId;
  int32_t PinNumber;
  int32_t PinType;
};

// The 32-bit alert code of a system alert: letter << 24 | code << 8 | level << 6 | detail in
// 32-bit arithmetic, with the letter 'B' for category 9 (cameras), 'A' for 15 (I/O) and 'C'
// for 17 (recording and storage). -1 when kind is not 1 or the category is another.
int32_t MakeErrorCode(int32_t kind, int32_t category, int32_t code, int32_t level,
                      int32_t detail);
