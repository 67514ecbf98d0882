/*
 * Gets the parameters and icons of generic devices, from the devices themselves or from bitmap
 * files, and weighs camera firmware against a table of supported versions. The device requests
 * open a device that is not running, poll it for the answer and close it again if they opened it.
 * The folder of the generic files and the firmware table are process-wide, each behind its own
 * lock. The folder has to be set before the table is loaded from it, and until a table is present
 * the firmware check gives no verdict.
 */
#include "core/managers/GenericDeviceFiles.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceInfo.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StructuredElement.h"
#include "platform/os/Error.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TickCount.h"

namespace {

constexpr int32_t kGenericDeviceType = 60;
constexpr int32_t kLibraryDeviceType = 61;
// PollCount divides by the same 10 ms, so the two have to change together.
constexpr uint32_t kPollStepMs = 10;
constexpr uint32_t kAlertLevel = 64;
constexpr const char* kAlertComponent = "0000-0000";
constexpr const char* kFirmwareComponent = "CheckSupportedFirmwareVersion";
constexpr int32_t kGenericUpdateReplyId = 42;
constexpr int32_t kGenericUpdateFailureId = 43;

// Versions are two numbers joined by a point, weighed as major * 100 + minor.
constexpr int32_t kSupportedTableVersion = 101;
// The number above as the log message shows it: 1 * 100 + 1 = 101.
constexpr const char* kSupportedTableVersionText = "1.01";
constexpr const char* kFirmwareSupportFileName = "FirmwareSupport.xml";

// The lock is also held while a file is read from the folder, so a new folder waits until that
// read is done.
struct SGenericFiles {
  CSimpleLock Lock{"SGenericFiles::Lock"};
  CStdStr Folder;
};

// A local static is built on the first call, so the folder can be set before other globals of the
// program are ready.
SGenericFiles& GetGenericFiles() {
  static SGenericFiles files;
  return files;
}

struct SFirmwareSupportTable {
  CSimpleLock Lock{"SFirmwareSupportTable::Lock"};
  CStructuredElement Table;
  // Without a table nothing is checked; its absence was said when it was looked for.
  bool Present = false;
};

SFirmwareSupportTable& GetFirmwareSupportTable() {
  static SFirmwareSupportTable table;
  return table;
}

// How many 10 ms polls a wait of timeoutMs makes.
int32_t PollCount(int32_t timeoutMs) { return timeoutMs >= 10 ? timeoutMs / 10 : 500; }

// A name that stays in its folder: no separator, no "." or "..".
bool IsPlainFileName(const CStdStr& name) {
  // Both kinds of slash are refused on every platform, so "a/b" and "a\b" fail alike.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Kept apart because the callers differ: the icon loader passes over NotOpened and SizeUnknown
// without naming the file, while the firmware table loader treats NotOpened as a mere warning.
enum class EReadResult { NotOpened, ReadFailed, Read, SizeUnknown };

EReadResult ReadWholeFile(const CStdStr& path, CDataArray& content) {
  os::CFile file = CreateFileUtf8(path.c_str(), os::kGenericRead, os::kFileShareRead, os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) return EReadResult::NotOpened;
  uint64_t size = 0;
  if (!file.GetSize(&size)) return EReadResult::SizeUnknown;
  // The array's length is a signed 32-bit number, so a size above 2147483647 is refused before the
  // cast could turn it into a wrong one.
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return EReadResult::ReadFailed;
  content.SetLength(static_cast<int32_t>(size));
  uint32_t done = 0;
  // A read may give fewer bytes than asked: 10 bytes can come as 4 and then 6. A read of 0 bytes
  // before the end counts as a failure, or the loop would not end. An empty file skips the loop
  // and counts as read.
  while (done < size) {
    uint32_t read = 0;
    if (!file.Read(content.GetData(static_cast<int32_t>(done)), static_cast<uint32_t>(size) - done, &read) ||
        read == 0) {
      return EReadResult::ReadFailed;
    }
    done += read;
  }
  return EReadResult::Read;
}

struct SVersion {
  int32_t Major = 0;
  int32_t Minor = 0;
  // Widened before the multiplication, so a large major number cannot overflow. 1.9 weighs 109 and
  // 1.10 weighs 110; a minor number of 100 or more would run into the next major one, as 1.100
  // weighs the same as 2.0.
  int64_t Weight() const { return int64_t{Major} * 100 + Minor; }
};

bool ParseVersion(const CStdStr& text, SVersion& version) {
  // Text after the second number is ignored, so "1.22_a" reads as 1 and 22, while "5" fails with
  // one number. Leading zeros do not count: "1.01" and "1.1" are equal.
  return std::sscanf(text.c_str(), "%d.%d", &version.Major, &version.Minor) == 2;
}

void LogFirmware(const CStdStr& text) {
  CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError, kFirmwareComponent);
}

// The format must hold exactly one %s, which takes the value.
void LogFirmwareFormat(const char* format, const CStdStr& value) {
  CStdStr text;
  text.Format(format, value.c_str());
  LogFirmware(text);
}

void LogAlert(const CStdStr& text) { CLogRouter::GetInstance()->Log(nullptr, text.c_str(), kAlertLevel, kAlertComponent); }

bool HasBitmap(CDevice& device) {
  SDeviceInfo info;
  device.GetDeviceInfo(info);
  return info.Data.GetLength() > 0;
}

// Opens a device that is not running for a request; false when it still does not run.
bool OpenForRequest(CDevice& device, bool& opened) {
  // Becomes true only when this call got the device running. The callers close the device on that
  // flag alone, so one already running for somebody else stays open.
  opened = false;
  if (device.IsRunning()) return true;
  device.Open();
  device.UpdateUsage(false);
  if (!device.IsRunning()) return false;
  opened = true;
  return true;
}

template <class TDone>
bool PollUntil(int32_t timeoutMs, TDone done) {
  // 25 ms makes 2 polls; anything under 10 ms makes 500, about 5 seconds. A caller that wants no
  // wait has to skip this function.
  const int32_t polls = PollCount(timeoutMs);
  for (int32_t i = 0; i < polls; ++i) {
    if (done()) return true;
    os::Sleep(kPollStepMs);
  }
  // Asked once more, for an answer that came during the last sleep.
  return done();
}

}  // namespace

bool CDeviceManager::RequestGenericInfo(CDevice* device, bool applyLimitation, int32_t timeoutMs) {
  if (device == nullptr) return false;
  const int32_t category = device->GetCategory();
  if (category != eDeviceCategoryCamera && category != eDeviceCategoryAudio && category != eDeviceCategoryIoBox) {
    return false;
  }
  if (device->HasGenericInfo()) return true;
  bool opened = false;
  if (!OpenForRequest(*device, opened)) return false;
  device->RequestGenericInfo();
  bool result = true;
  // With a timeout below 1 the request is sent without a wait, and true then says just that it was
  // sent.
  if (timeoutMs >= 1 && !PollUntil(timeoutMs, [&] { return device->HasGenericInfo(); })) {
    Log("can't get generic unique parameters.", eLogDebug);
    result = false;
  }
  if (opened && device->IsRunning()) device->Close(true, false);
  // Tests the info itself and not the result: after a call without a wait the result is true
  // though the info may be absent, and after a timeout it may still have come.
  if (applyLimitation && device->HasGenericInfo()) device->ApplyGenericLimitation();
  return result;
}

int32_t CDeviceManager::RequestAllGenericInfo(int32_t timeoutMs) {
  int32_t count = 0;
  // Held over the whole walk, waits included, so the devices stay in the list. Those that do not
  // answer add up: three of them at 2000 ms keep the lock for about 6 seconds.
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    if (device->GetTypeCode() != kGenericDeviceType || HasBitmap(*device)) continue;
    device->RequestAppearanceBitmap(0);
    bool opened = false;
    if (!OpenForRequest(*device, opened)) continue;
    // Without a wait no arrival is seen, so the count stays 0.
    if (timeoutMs > 0) {
      if (PollUntil(timeoutMs, [&] { return HasBitmap(*device); })) {
        ++count;
      } else {
        Log("can't get generic unique parameters.", eLogDebug);
      }
    }
    if (opened && device->IsRunning()) device->Close(true, false);
  }
  return count;
}

int32_t CDeviceManager::LoadGenericIcon(const char* folder) {
  int32_t attempts = 0;
  int32_t loads = 0;
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    if (device->GetTypeCode() != kGenericDeviceType) continue;
    SDeviceInfo info;
    device->GetDeviceInfo(info);
    if (info.Data.GetLength() > 0) continue;
    ++attempts;
    const CStdStr typeName = device->GetTypeName();
    // The type name becomes part of a path, so one that could lead out of the folder is passed
    // over. It has been counted as an attempt and so still leads to the message at the end.
    if (!IsPlainFileName(typeName)) continue;
    const CStdStr path = CStdStr(folder) + "/" + typeName + ".bmp";
    // Reads into the info just fetched from the device, so that setting it back changes the bitmap
    // and leaves the other fields as they were.
    switch (ReadWholeFile(path, info.Data)) {
      case EReadResult::Read:
        ++loads;
        device->SetDeviceInfo(info);
        break;
      case EReadResult::ReadFailed: {
        CStdStr text;
        text.Format("Failed to Read Bitmap Icon [%s]", path.c_str());
        Log(text.c_str(), eLogError);
        LogAlert("Failed to get generic camera icon: " + text + " (" + typeName + ")");
        break;
      }
      case EReadResult::NotOpened:
      case EReadResult::SizeUnknown:
        break;
    }
  }
  // One message for all misses: 3 icons wanted and 2 read logs it once. With no icon wanted, 0 < 0
  // is false and nothing is logged.
  if (loads < attempts) Log("icon file is not found.", eLogError);
  return loads;
}

bool CDeviceManager::RequestGenericDeviceUpdate(const char* server, int32_t* jobId,
                                                const std::vector<SObvCoreDeviceId>& keys) {
  *jobId = -1;
  std::vector<CStdStr> ids;
  for (const SObvCoreDeviceId& key : keys) {
    // Takes the keys that have a remote id and no local one. Remote ids 5, 7 and 5 give the list
    // "5,7".
    if (key.LocalId != 0 || key.RemoteId == 0) continue;
    CStdStr id;
    id.Format("%d", key.RemoteId);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  CStdStr path = "/device/update?type=generic&id=";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) path += ",";
    path += ids[i];
  }
  // Cleared before the send, so an error found after a failure does not stem from an earlier
  // command.
  ClearLastRemoteError();
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return false;
  const int32_t job =
      services->SendMessengerCommandNotifying(server, path.c_str(), "", kGenericUpdateReplyId, kGenericUpdateFailureId);
  // The caller's job id was set to -1 at the start and stays so on each failing return.
  if (job == -1) return false;
  *jobId = job;
  return true;
}

void SetGenericFilesFolder(const char* folder) {
  SGenericFiles& files = GetGenericFiles();
  CSimpleLockGuard guard(files.Lock);
  // Stored as given; the loaders add the "/" themselves.
  files.Folder = folder;
}

bool SetDefaultGenericFilesFolder() {
  SGenericFiles& files = GetGenericFiles();
  CSimpleLockGuard guard(files.Lock);
  // A folder set earlier, by the application or by a former call, is kept.
  if (!files.Folder.empty()) return true;
  std::string data;
  if (!os::GetSpecialFolder(os::ESpecialFolder::AppData, &data)) {
    CLogRouter::GetInstance()->Log(nullptr, "Failed to find the program's data folder for generic files", eLogError);
    return false;
  }
  std::string folder = data;
  // The levels are made one at a time from the top, since a directory can be created only inside
  // an existing one. The empty first level is the data folder itself.
  for (const char* level : {"", "/Reelvant", "/Reelvant/GenericDevice"}) {
    folder = data + level;
    if (GetFileAttributesUtf8(folder.c_str()) != os::kInvalidFileAttributes) continue;
    // Another process may create the folder between the test above and this call; that counts as
    // success.
    if (!CreateDirectoryUtf8(folder.c_str()) && os::GetLastError() != os::kErrorAlreadyExists) {
      CStdStr text;
      text.Format("Failed to create the generic files folder [%s]", folder.c_str());
      CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError);
      return false;
    }
  }
  // Stored once all levels exist, so after a failure the folder is still empty and a later call
  // tries again.
  files.Folder = folder.c_str();
  return true;
}

bool LoadGenericDeviceFiles(const char* fileName, CDataArray& content) {
  SGenericFiles& files = GetGenericFiles();
  CSimpleLockGuard guard(files.Lock);
  const CStdStr name(fileName);
  const CStdStr path = files.Folder + "/" + name;
  // A name that is not plain is not looked for on disk and is reported like a file that could not
  // be opened.
  const EReadResult result = IsPlainFileName(name) ? ReadWholeFile(path, content) : EReadResult::NotOpened;
  if (result == EReadResult::NotOpened) {
    CLogRouter::GetInstance()->Log(nullptr, "Failed to load generic files", eLogError);
    return false;
  }
  if (result == EReadResult::ReadFailed || result == EReadResult::SizeUnknown) {
    CStdStr text;
    text.Format("Failed to Read generic files [%s]", path.c_str());
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError);
    return false;
  }
  return true;
}

void SetFirmwareSupportTable(const CStructuredElement& table) {
  SFirmwareSupportTable& support = GetFirmwareSupportTable();
  CSimpleLockGuard guard(support.Lock);
  support.Table = table;
  support.Present = true;
}

bool LoadFirmwareSupportTable() {
  CStdStr path;
  CDataArray content;
  EReadResult result = EReadResult::NotOpened;
  {
    // The folder's lock ends with this block, before the table's lock is taken, so the two are not
    // held together.
    SGenericFiles& files = GetGenericFiles();
    CSimpleLockGuard guard(files.Lock);
    if (!files.Folder.empty()) {
      path = files.Folder + "/" + kFirmwareSupportFileName;
      result = ReadWholeFile(path, content);
    }
  }
  CStructuredElement table;
  bool read = false;
  CStdStr text;
  if (result == EReadResult::NotOpened) {
    text.Format("No firmware support table [%s]: camera firmware is not checked",
                path.empty() ? kFirmwareSupportFileName : path.c_str());
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogWarning, kFirmwareComponent);
  } else {
    // Built with an explicit length because the file's bytes bring no closing zero, which the XML
    // import needs.
    const std::string xml(reinterpret_cast<const char*>(content.GetData()), static_cast<size_t>(content.GetLength()));
    // The result is tested first, so a half-read file is not parsed.
    read = result == EReadResult::Read && table.ImportFromXml(xml.c_str());
    if (!read) {
      text.Format("Failed to read the firmware support table [%s]: camera firmware is not checked", path.c_str());
      CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError, kFirmwareComponent);
    }
  }
  SFirmwareSupportTable& support = GetFirmwareSupportTable();
  CSimpleLockGuard guard(support.Lock);
  // A failed load also drops the table that was there before, and firmware is then no longer
  // checked.
  support.Table = read ? std::move(table) : CStructuredElement();
  support.Present = read;
  return read;
}

void CheckSupportedFirmwareVersion(int32_t type, CStdStr firmwareVersion, CStdStr serialNumber) {
  // Returns without a message: library devices are exempt from the check.
  if (type == kLibraryDeviceType) return;
  if (type == 0) {
    CStdStr text;
    text.Format("Failed to invalid argument value [%d]", type);
    LogFirmware(text);
    return;
  }
  // The name also serves as the element to find in the table, so type 60 is looked up as "Generic
  // Camera", whatever the model.
  const CStdStr typeName = GetDeviceTypeName(type);
  if (typeName.empty()) {
    LogFirmware("Failed to device type to text");
    return;
  }
  CheckSupportedFirmwareVersionImpl(typeName, firmwareVersion, serialNumber);
}

void CheckSupportedFirmwareVersionImpl(CStdStr typeName, CStdStr firmwareVersion, CStdStr serialNumber) {
  SFirmwareSupportTable& support = GetFirmwareSupportTable();
  // Held to the end, because the elements found below are pointers into the table, which a new
  // load would replace.
  CSimpleLockGuard guard(support.Lock);
  // Many cameras report no serial number; it only names the camera in the verdict.
  if (typeName.empty() || firmwareVersion.empty()) {
    LogFirmware("Failed to invalid argument value");
    return;
  }
  if (!support.Present) return;
  const CStructuredElement* table = support.Table.FindChild("CameraFW", true);
  if (table == nullptr) {
    LogFirmware("Failed to get element [CameraFW]");
    return;
  }
  const CStdStr tableVersionText = table->GetAttribute("version");
  if (tableVersionText.empty()) {
    LogFirmware("Failed to get attribute [version]");
    return;
  }
  SVersion tableVersion;
  if (!ParseVersion(tableVersionText, tableVersion)) {
    LogFirmwareFormat("Failed to parse file version [%s]", tableVersionText);
    return;
  }
  // The table's version has to match exactly; a newer one such as 1.02 (102) is refused as well.
  if (tableVersion.Weight() != kSupportedTableVersion) {
    CStdStr text;
    text.Format("file version is not supported(Current:<%s> Support:<%s>)", tableVersionText.c_str(),
                kSupportedTableVersionText);
    LogFirmware(text);
    return;
  }
  const CStructuredElement* model = table->FindChild(typeName.c_str(), true);
  if (model == nullptr) {
    LogFirmwareFormat("Failed to get element [%s]", typeName);
    return;
  }
  const CStdStr lowestText = model->GetAttribute("firmwareversion");
  if (lowestText.empty()) {
    LogFirmware("Failed to get attribute [firmwareversion]");
    return;
  }
  SVersion lowest;
  SVersion current;
  if (!ParseVersion(lowestText, lowest)) {
    LogFirmwareFormat("Failed to parse firmware version [%s]", lowestText);
    return;
  }
  if (!ParseVersion(firmwareVersion, current)) {
    LogFirmwareFormat("Failed to parse firmware version [%s]", firmwareVersion);
    return;
  }
  // Equal is enough: with a lowest version of 1.40, firmware 1.40 passes and 1.22 (122 < 140) goes
  // on.
  if (current.Weight() >= lowest.Weight()) return;
  CStdStr supportedText = lowestText;
  if (const CStructuredAttribute* second = model->FindAttribute("secondfirmwareversion")) {
    supportedText = second->GetValue();
    SVersion secondLine;
    if (!ParseVersion(supportedText, secondLine)) {
      LogFirmwareFormat("Failed to parse second firmware version [%s]", supportedText);
      return;
    }
    // The second version covers its own major number alone. With a lowest version of 2.10 and a
    // second of 1.40, firmware 1.41 weighs less than 210 but passes here; 1.39 does not, and the
    // alert names 1.40 as supported.
    if (secondLine.Major == current.Major && secondLine.Minor <= current.Minor) return;
  }
  CStdStr text;
  text.Format("Camera firmware version is not supported(%s(S/N:%s) Current:%s Support:%s)", typeName.c_str(),
              serialNumber.c_str(), firmwareVersion.c_str(), supportedText.c_str());
  // An outdated camera is the one outcome sent as an alert; unusable arguments or table entries
  // are logged as errors above.
  LogAlert(text);
}
