#pragma once
// The log family of the core interface: an application's way into the core's log router.
// Static members only; each returns a code of ObvCoreReturnCodes.h. Only AddCaller and
// RemoveCaller are traced. Any thread.
//
// Caller keys name sources of lines: devices, ports, packetisers and flow controllers use
// their own address, the core interface -1 and the numbered lines of WriteCode -2. A line
// under a key that is not registered is dropped by the router, and still answers 1.

#include <cstdint>

#include "core/runtime/StdStr.h"

class CObvCoreLogListener;

#define OBV_CORE_LOG_FORMAT(format_index) __attribute__((format(printf, format_index, format_index + 1)))

class CObvCoreApiLog {
 public:
  CObvCoreApiLog() = delete;

  // The key of WriteCode's lines.
  static const void* GetCodeCallerKey();

  // Adds the caller, or renames and re-enables an existing one; with a registered template
  // key the caller takes the template's level masks. 1.
  static int32_t AddCaller(const void* key, const char* name, uint32_t defaultLevels, int32_t enabled,
                           const void* templateKey);
  // 1; 500 with a report when the key is not registered.
  static int32_t RemoveCaller(const void* key);
  static int32_t GetCallerCount(int32_t& count);
  // Out of range: key 0.
  static int32_t GetCaller(int32_t index, const void*& key);
  // Out of range: empty name, levels 0, enabled.
  static int32_t GetCallerInfo(int32_t index, CStdStr& name, uint32_t& defaultLevels, bool& enabled,
                               uint32_t& effectiveLevels);
  static int32_t GetCallerInfoByKey(const void* key, CStdStr& name, uint32_t& defaultLevels, bool& enabled,
                                    uint32_t& effectiveLevels);
  static int32_t SetCallerName(const void* key, const char* name);
  // index -1 when the key is not registered. The third argument is not used.
  static int32_t FindCaller(int32_t& index, const void* key, int32_t unused);

  // Arms the listener with a level-mask column for every caller. 1.
  static int32_t AddListener(CObvCoreLogListener* listener);
  // 1; 500 when it was not registered.
  static int32_t RemoveListener(CObvCoreLogListener* listener);
  static int32_t GetListenerCount(int32_t& count);
  // Out of range: null.
  static int32_t GetListener(int32_t index, CObvCoreLogListener*& listener);
  static int32_t GetListenerInfo(int32_t index, bool& active, uint32_t& levels);
  static int32_t GetListenerInfoByListener(CObvCoreLogListener* listener, bool& active, uint32_t& levels);

  // component may be null. 1.
  static int32_t Write(const void* key, const char* text, uint32_t level, const char* component);
  // 1 when the key is registered and some listener takes one of the levels from it, else 0.
  static int32_t IsEnabled(const uint32_t& level, const void* key);
  // Nested: the router posts caller changes as notifications while enables outnumber disables.
  static int32_t EnableChangeNotifications();
  static int32_t DisableChangeNotifications();

  static int32_t WriteFormatted(const void* key, uint32_t level, const char* format, ...) OBV_CORE_LOG_FORMAT(3);
  // flags: bit 31 error, bit 30 warning, bit 29 info, bit 28 debug (the highest set wins, none
  // is debug), bit 27 the display form, bits 0-26 the code. The line starts with
  // "//TolvErrorCode%08ld\t" or "//TolvDisplayErrorCode%08ld\t".
  static int32_t WriteErrorCode(const void* key, int32_t flags, const char* format, ...) OBV_CORE_LOG_FORMAT(3);
  // "%08ld\t" with the code, then the text, under the key -2 at level 0x1000.
  static int32_t WriteCode(uint32_t code, const char* format, ...) OBV_CORE_LOG_FORMAT(2);
};

#undef OBV_CORE_LOG_FORMAT
