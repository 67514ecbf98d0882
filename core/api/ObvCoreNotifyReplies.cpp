// The reply parsers of the notify-handler manager for settings, counts, the server time,
// protection and deletion, and the servers' generic device answers.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreRemotePcLookup.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/MaskingBlock.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/media/DecodedFrame.h"
#include "core/managers/StorageRecords.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/runtime/UrlRoutines.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The job's result from the remote PC manager's messenger, without waiting; with server,
// also the name of the server the job went to.
bool GetJobResult(int32_t jobId, CDataArray& header, CDataArray& body, bool purge, CStdStr* server = nullptr) {
  // With no remote PC manager the result counts as missing, so the callers report it the same way
  // as a job without a reply.
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return false;
  CMessengerManager& messenger = remote->GetMessengerManager();
  return server != nullptr
             ? messenger.WaitForJobResult(jobId, header, body, *server, nullptr, CTimeInterval(), nullptr, purge)
             : messenger.WaitForJobResult(jobId, header, body, nullptr, CTimeInterval(), nullptr, purge);
}

// Takes the length from the array, so the bytes need no terminator and a zero byte inside a
// picture body is kept. Offsets found in the text therefore hold for the array too, which
// TakeFirstPart relies on.
std::string Text(const CDataArray& data) {
  if (data.IsEmpty()) return std::string();
  return std::string(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
}

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 127 may be. The length stays the same, so a position found in the lowered
  // copy can be used in the original.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// NoXml covers a missing result, missing tags and text that does not parse. With WrongTop the
// element was read and only its name differs, so callers that leave the name test to
// ParseRecordingElement check for NoXml alone.
enum class EServerFrame { Ok, NoXml, WrongTop };

// The "server" element between "<xml>" and "</xml>" of the reply body.
EServerFrame ReadServerReply(int32_t jobId, CStructuredElement& top, CStdStr* server = nullptr) {
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, false, server)) return EServerFrame::NoXml;
  const std::string text = Text(body);
  // The tags are searched in a lowered copy so that "<XML>" is found as well, but the element is
  // cut from the original, since names and values depend on their case.
  const std::string lower = Lower(text);
  const size_t start = lower.find("<xml>");
  const size_t end = lower.find("</xml>");
  // The last test rejects a closing tag that comes before the end of the opening one; without it
  // the length below would wrap around. For "<xml><server/></xml>" start is 0 and end is 14, so 9
  // characters from position 5 are imported: "<server/>".
  if (start == std::string::npos || end == std::string::npos || end < start + 5) return EServerFrame::NoXml;
  if (!top.ImportFromXml(text.substr(start + 5, end - start - 5).c_str())) return EServerFrame::NoXml;
  return top.GetName() == "server" ? EServerFrame::Ok : EServerFrame::WrongTop;
}

// The failure number of the plain XML document reply (top element "xml"), 0 when read.
int32_t ReadXmlDocumentReply(int32_t jobId, CStructuredElement& top) {
  // Here the whole body is the document, so no tags are cut out. The numbers 2 to 4 are passed on
  // unchanged by the callers, which use 1 for a wrong notification id and 5 upwards for their own
  // element checks.
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, true)) return 2;
  if (body.IsEmpty()) return 3;
  if (!top.ImportFromXml(Text(body).c_str()) || Lower(top.GetName()) != "xml") return 4;
  return 0;
}

// Unread means the text does not have the expected form, as when an attribute is missing;
// Impossible means it has the form but names no real date. ReadRecording needs the difference: an
// Unread available time has a substitute, an Impossible one drops the recording.
enum class EReplyTime { Read, Unread, Impossible };

// "%D-%O-%Y %H:%M:%S" in UTC, all six fields forming a date of the calendar.
EReplyTime ReadReplyTime(const CStdStr& text, CDateTime& time) {
  // Parsing goes into a local value, so the caller's time stays as it was unless the result is
  // Read.
  CDateTime parsed;
  const int32_t fields = parsed.ParseFormatted(text.c_str(), "%D-%O-%Y %H:%M:%S", true);
  // A field out of its range (a day 32, an hour 24) is no date either.
  if (fields < 0) return EReplyTime::Impossible;
  // Anything but six fields is a partial match. A text such as "31-02-2024 10:00:00" passes this
  // test with all six and is caught by the zero test that follows.
  if (fields != 6) return EReplyTime::Unread;
  // Fields that form no date together (31 February, a year before 1601) leave the value 0.
  if (parsed.IsZero()) return EReplyTime::Impossible;
  time = parsed;
  return EReplyTime::Read;
}

// For callers that treat a missing time and an impossible one alike.
bool ParseReplyTime(const CStdStr& text, CDateTime& time) { return ReadReplyTime(text, time) == EReplyTime::Read; }

void ReportNotifyFailure(const char* subject, int32_t number) {
  // The subjects end with a blank, so "Remote Pc : Get remote server time " with number 2 reads
  // "Remote Pc : Get remote server time error(notify(2))".
  CObvCoreApiTrace::ReportError("%serror(notify(%d))", subject, number);
}

// The "SystemAlert" child of a "server" reply read over the defaults; false, reported, when
// it is not there. subject names failures 0 and 2, missingSubject failure 1.
bool ReadSystemAlertReply(int32_t jobId, const char* subject, const char* missingSubject,
                          SSystemAlertSettings& settings) {
  CStructuredElement top;
  switch (ReadServerReply(jobId, top)) {
    case EServerFrame::NoXml:
      ReportNotifyFailure(subject, 2);
      return false;
    case EServerFrame::WrongTop:
      ReportNotifyFailure(subject, 0);
      return false;
    case EServerFrame::Ok:
      break;
  }
  // The child belongs to the local tree in top, so its values have to be read out before this
  // function returns.
  CStructuredElement* alert = top.FindChild("SystemAlert");
  if (alert == nullptr) {
    ReportNotifyFailure(missingSubject, 1);
    return false;
  }
  settings = SSystemAlertSettings();
  settings.Serialize(*alert, false);
  return true;
}

// The value after the key in the header text, up to ',' or '&' or the end.
bool HeaderValue(const std::string& header, const char* key, std::string& value) {
  // The key is passed with its "=" and matched by case at its first occurrence. In
  // "TypeName=AB,FirmwareVersion=1.2&BitmapLength=300" the key "FirmwareVersion=" yields "1.2".
  const size_t found = header.find(key);
  if (found == std::string::npos) return false;
  const size_t start = found + std::char_traits<char>::length(key);
  const size_t end = header.find_first_of(",&", start);
  // A key at the very end of the header gives an empty value and still counts as found, as start
  // may equal the text's length here.
  value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

}  // namespace

// Id 48 is the reply with data. It is read in two steps, the cleanup values and then the storage
// mode, each stored under its own lock. Every path ends in one completion: 4148 when all was read,
// else 4149, or 4150 and 4151 for the ids 50 and 51.
void CObvCoreNotifyHandlerManager::OnStorageSettingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                         int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote storage setting ";
  if (NotifyID != 48) {
    PostCompletion(jobId, Group, Category, NotifyID == 50 ? 4150 : NotifyID == 51 ? 4151 : 4149);
    return;
  }
  CStructuredElement top;
  const EServerFrame frame = ReadServerReply(jobId, top);
  if (frame != EServerFrame::Ok) {
    ReportNotifyFailure(kSubject, frame == EServerFrame::NoXml ? 3 : 0);
    PostCompletion(jobId, Group, Category, 4149);
    return;
  }
  const CStructuredElement* setting = top.FindChild("StorageSetting");
  if (setting == nullptr) {
    ReportNotifyFailure(kSubject, 1);
    PostCompletion(jobId, Group, Category, 4149);
    return;
  }
  bool parsed = false;
  {
    CSimpleLockGuard guard(m_StorageSettingLock);
    setting->GetAttributeBool("CleanupEnable", m_StorageSetting.CleanupEnable);
    CDateTime start;
    parsed = ParseReplyTime(setting->GetAttribute("CleanupStartTime"), start);
    if (parsed) {
      CObvCoreUtility::TimeToApiTime(start, m_StorageSetting.CleanupStartTime);
      // Set under the same lock as the start time, so a reader that finds the flag set also finds
      // a converted time.
      m_StorageSettingRead = true;
    }
  }
  // The result is carried out of the block so that the failure is reported and posted after the
  // lock is released; a listener that asks for the setting then does not have to wait for this
  // thread.
  if (!parsed) {
    ReportNotifyFailure(kSubject, 2);
    PostCompletion(jobId, Group, Category, 4149);
    return;
  }
  {
    // The mode is optional: a missing or unreadable one counts as 0 and does not fail the reply.
    int32_t mode = 0;
    if (!setting->GetAttributeInt("StorageMode", mode)) mode = 0;
    CSimpleLockGuard guard(m_StorageModeLock);
    m_StorageMode = mode;
  }
  PostCompletion(jobId, Group, Category, 4148);
}

// Id 64 is the reply with data; 66 and 67 are passed on as the completions 4156 and 4157, and
// other ids become 4155. ReadSystemAlertReply has already reported its own failures, so only the
// completion is posted here.
void CObvCoreNotifyHandlerManager::OnSystemAlertSettingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                             int32_t NotifyID) {
  if (NotifyID != 64) {
    PostCompletion(jobId, Group, Category, NotifyID == 66 ? 4156 : NotifyID == 67 ? 4157 : 4155);
    return;
  }
  SSystemAlertSettings settings;
  if (!ReadSystemAlertReply(jobId, "Remote Pc : Get remote systemalert setting ",
                            "Remote Pc : Get remote systemfalert setting ", settings)) {
    PostCompletion(jobId, Group, Category, 4155);
    return;
  }
  // The cast gives null both for a missing manager and for one of another type. Nothing is stored
  // then, and the completion still says that the reply was read.
  if (auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)))
    io->SetSystemAlertSettings(settings);
  PostCompletion(jobId, Group, Category, 4154);
}

// Works like OnSystemAlertSettingReply with id 52, but takes only the record count out of the
// element.
void CObvCoreNotifyHandlerManager::OnSystemAlertRecordCountReply(int32_t jobId, int32_t Group, int32_t Category,
                                                                 int32_t NotifyID) {
  if (NotifyID != 52) {
    PostCompletion(jobId, Group, Category, NotifyID == 54 ? 4144 : NotifyID == 55 ? 4145 : 4143);
    return;
  }
  SSystemAlertSettings settings;
  if (!ReadSystemAlertReply(jobId, "Remote Pc : Get remote systemalert recordcount ",
                            "Remote Pc : Get remote systemfalert recordcount ", settings)) {
    PostCompletion(jobId, Group, Category, 4143);
    return;
  }
  // The other fields of the settings are left alone in the manager, because this reply is asked
  // for the count only and what it omits would be defaults.
  if (auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)))
    io->SetSystemAlertRecordCount(settings.RecordCount);
  PostCompletion(jobId, Group, Category, 4142);
}

// Both counts come from the same "SystemAlert" element that the alert replies use, but go to the
// remote PC manager instead of the I/O manager.
void CObvCoreNotifyHandlerManager::OnRecordCountReply(int32_t jobId, int32_t Group, int32_t Category,
                                                      int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote recordcount ";
  SSystemAlertSettings settings;
  // The id is tested first, so a reply with another id is not parsed at all. All failures share
  // the completion 4159; there are no separate ones for particular error ids.
  if (NotifyID != 68 || !ReadSystemAlertReply(jobId, kSubject, kSubject, settings)) {
    PostCompletion(jobId, Group, Category, 4159);
    return;
  }
  if (CRemotePcManager* remote = RemotePcManager()) {
    remote->SetCurrentRecordCount(settings.CurrentRecordCount);
    remote->SetMaximumRecordCount(settings.MaximumRecordCount);
  }
  PostCompletion(jobId, Group, Category, 4158);
}

void CObvCoreNotifyHandlerManager::OnServerTimeReply(int32_t jobId, int32_t Group, int32_t Category,
                                                     int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote server time ";
  if (NotifyID != 70) {
    PostCompletion(jobId, Group, Category, 4161);
    return;
  }
  CStructuredElement top;
  const EServerFrame frame = ReadServerReply(jobId, top);
  CDateTime time;
  // The chain leaves early only on success; both failure branches fall through to the 4161 at the
  // end. The attribute is looked at only when the top element is known to be "server".
  if (frame != EServerFrame::Ok) {
    ReportNotifyFailure(kSubject, frame == EServerFrame::NoXml ? 2 : 0);
  } else if (!ParseReplyTime(top.GetAttribute("servertime"), time)) {
    ReportNotifyFailure(kSubject, 1);
  } else {
    if (CRemotePcManager* remote = RemotePcManager()) remote->SetRemoteServerTime(time);
    PostCompletion(jobId, Group, Category, 4160);
    return;
  }
  PostCompletion(jobId, Group, Category, 4161);
}

void CObvCoreNotifyHandlerManager::OnProtectRecordingItemReply(int32_t jobId, int32_t Group, int32_t Category,
                                                               int32_t NotifyID) {
  // The notification id alone decides; the job's result is not fetched.
  if (NotifyID == 58) {
    PostCompletion(jobId, Group, Category, 4132);
    return;
  }
  CObvCoreApiTrace::ReportError("System : ProtectRecordingItem error(notify(1))");
  PostCompletion(jobId, Group, Category, 4133);
}

void CObvCoreNotifyHandlerManager::OnDeleteRecordingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                          int32_t NotifyID) {
  // As with protection, the id alone decides between the two completions and no reply data is
  // read.
  if (NotifyID == 60) {
    PostCompletion(jobId, Group, Category, 4134);
    return;
  }
  CObvCoreApiTrace::ReportError("System : ProtectRecordingItem error(notify(1))");
  PostCompletion(jobId, Group, Category, 4135);
}

// Walks "limitation", then "device", then the device's categories, and passes each category with
// the device's type name and firmware version to the camera manager's limitation store. An
// unexpected element name at the first two levels ends the reply.
void CObvCoreNotifyHandlerManager::OnGenericLimitationListReply(int32_t jobId, int32_t Group, int32_t Category,
                                                                int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote generic limitation list ";
  // The lambda returns nothing, so "return fail(n)" reports, posts the failure completion and
  // leaves the method in one statement. This keeps a path from posting twice.
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4129);
  };
  if (NotifyID != 40) return fail(1);
  CStructuredElement top;
  // The numbers 2 to 4 come from ReadXmlDocumentReply; 0 means the document was read.
  if (const int32_t failure = ReadXmlDocumentReply(jobId, top)) return fail(failure);
  auto* cameras = dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera));
  for (int32_t i = 0; i < top.GetChildCount(); ++i) {
    const CStructuredElement* limitation = top.GetChild(i);
    if (limitation->GetName() != "limitation") return fail(5);
    for (int32_t j = 0; j < limitation->GetChildCount(); ++j) {
      const CStructuredElement* device = limitation->GetChild(j);
      if (device->GetName() != "device") return fail(6);
      const CStdStr typeName = device->GetAttribute("TypeName");
      const CStdStr firmwareVersion = device->GetAttribute("FirmwareVersion");
      for (int32_t k = 0; k < device->GetChildCount(); ++k) {
        // Categories go to the store one by one, so those handed over before a failure are not
        // taken back here. A missing camera manager fails with 8 too, but only once there is a
        // category to store: a list without any succeeds without the manager.
        if (cameras == nullptr || !cameras->GetLimitationStore().ParseLimitationCategories(
                                      typeName.c_str(), firmwareVersion.c_str(), *device->GetChild(k)))
          return fail(8);
      }
    }
  }
  PostCompletion(jobId, Group, Category, 4128);
}

void CObvCoreNotifyHandlerManager::OnUpdateGenericParametersReply(int32_t jobId, int32_t Group, int32_t Category,
                                                                  int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Update remote generic parameters ";
  // Readers see the old, an empty or the whole new list.
  CSimpleLockGuard guard(m_UpdateResultLock);
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4131);
  };
  // Cleared before the id is tested, so that a failed update does not leave the results of an
  // earlier one to be taken for its own.
  m_UpdateResults.clear();
  if (NotifyID != 42) return fail(1);
  CStructuredElement top;
  if (const int32_t failure = ReadXmlDocumentReply(jobId, top)) return fail(failure);
  for (int32_t i = 0; i < top.GetChildCount(); ++i) {
    const CStructuredElement* update = top.GetChild(i);
    if (update->GetName() != "update") return fail(5);
    for (int32_t j = 0; j < update->GetChildCount(); ++j) {
      const CStructuredElement* device = update->GetChild(j);
      if (device->GetName() != "device") return fail(6);
      SGenericParameterUpdateResult result;
      // Both attributes are required, and a device lacking one ends the reply before its row is
      // added. A device with ID 7 and Status 0 becomes the row {7, 0}.
      if (!device->GetAttributeLong("ID", result.ID)) return fail(7);
      if (!device->GetAttributeInt("Status", result.Status)) return fail(8);
      m_UpdateResults.push_back(result);
    }
  }
  PostCompletion(jobId, Group, Category, 4130);
}

// Takes the description of the picture from the reply's header text and the picture's bytes from
// the body. Unlike the XML replies it stores what it got before it looks at the notification id.
void CObvCoreNotifyHandlerManager::OnGenericImageReply(int32_t jobId, int32_t Group, int32_t Category,
                                                       int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote generic image ";
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4127);
  };
  CDataArray header;
  CDataArray body;
  // This reply is binary, so it is used as it came and not searched for tags; without a header
  // text there is nothing to tell the model by, and it fails with 1.
  if (!GetJobResult(jobId, header, body, false)) return fail(3);
  const std::string headerText = Text(header);
  if (headerText.empty()) return fail(1);
  SRemoteGenericImage image;
  std::string value;
  // A key the header lacks leaves its field empty, and the entry is stored all the same.
  if (HeaderValue(headerText, "TypeName=", value)) image.TypeName = value.c_str();
  if (HeaderValue(headerText, "FirmwareVersion=", value)) image.FirmwareVersion = value.c_str();
  int32_t length = 0;
  // Text that does not start with a number gives 0, hence an entry without picture bytes. With a
  // body of 300 bytes, "BitmapLength=500" is cut to 300 and "BitmapLength=-5" becomes 0.
  if (HeaderValue(headerText, "BitmapLength=", value)) length = std::atoi(value.c_str());
  // The length is the server's word: never more than the body holds, nothing when negative.
  length = std::clamp(length, 0, body.GetLength());
  if (length > 0) image.Bitmap.assign(body.GetData(), body.GetData() + length);
  {
    CSimpleLockGuard guard(m_GenericImageLock);
    // Entries are added at the end and not matched against earlier ones, so the same model can
    // appear more than once.
    m_GenericImages.push_back(std::move(image));
  }
  // Tested last: a reply with another id has already added its entry when it is reported with
  // number 2.
  if (NotifyID != 38) return fail(2);
  PostCompletion(jobId, Group, Category, 4126);
}

// Reads "librarydevice", then "category", then "coefficient", and makes one table row of each
// category. The same table answers GetLibraryDeviceTypes, so clearing it here also empties the
// library models on offer until the new rows are in.
void CObvCoreNotifyHandlerManager::OnSupportDeviceTypesReply(int32_t jobId, int32_t Group, int32_t Category,
                                                             int32_t NotifyID) {
  constexpr const char* kSubject = "System : GetRemoteSupportDeviceTypes ";
  CSimpleLockGuard guard(m_DeviceTypeLock);
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4153);
  };
  m_DeviceTypes.clear();
  if (NotifyID != 2048) return fail(1);
  CStructuredElement top;
  if (const int32_t failure = ReadXmlDocumentReply(jobId, top)) return fail(failure);
  for (int32_t i = 0; i < top.GetChildCount(); ++i) {
    const CStructuredElement* library = top.GetChild(i);
    if (library->GetName() != "librarydevice") return fail(5);
    for (int32_t j = 0; j < library->GetChildCount(); ++j) {
      const CStructuredElement* category = library->GetChild(j);
      if (category->GetName() != "category") return fail(6);
      // Made anew for each category, so one without a "coefficient" child keeps 0 in all four
      // numbers instead of inheriting those of the category before.
      SRemoteDeviceTypeInfo type;
      if (!category->GetAttributeInt("id", type.id)) return fail(7);
      type.name = category->GetAttribute("name");
      if (type.name.empty()) return fail(8);
      // All coefficients write to the same four fields, so with several of them the last one
      // counts.
      for (int32_t k = 0; k < category->GetChildCount(); ++k) {
        const CStructuredElement* coefficient = category->GetChild(k);
        if (coefficient->GetName() != "coefficient") return fail(9);
        if (!coefficient->GetAttributeInt("jpeg", type.jpeg)) return fail(10);
        if (!coefficient->GetAttributeInt("mpeg4", type.mpeg4)) return fail(11);
        if (!coefficient->GetAttributeInt("h264", type.h264)) return fail(12);
        if (!coefficient->GetAttributeInt("h264lc", type.h264lc)) return fail(13);
      }
      // The row is added after its coefficients were read, so the table holds no half-filled
      // category even when a later one fails.
      m_DeviceTypes.push_back(type);
    }
  }
  PostCompletion(jobId, Group, Category, 4152);
}

// Recording lists, alarm times and file paths of a server; the searches around a recording
// that a movie file plays; one-shot pictures.

namespace {

// FindPendingSearch looks 101 times with 100 pauses between, 100 x 50 ms = 5 seconds. The wait
// blocks the thread that delivers the reply, so a larger number holds up that thread for longer.
constexpr int32_t kLookupTries = 101;
constexpr auto kLookupPause = std::chrono::milliseconds(50);

bool ContainsId(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// An id of the server's numbering: no local id, the server's name.
SObvCoreDeviceId ServerKey(int32_t remoteId, const char* serverName) { return SObvCoreDeviceId(0, remoteId, serverName); }

// Leaves id untouched when the attribute is missing or no number; a caller with an optional id has
// to set the substitute itself, as ReadRecording does for the associated device.
bool ReadServerId(const CStructuredElement& element, const char* name, const char* serverName, SObvCoreDeviceId& id) {
  int32_t value = 0;
  if (!element.GetAttributeLong(name, value)) return false;
  id = ServerKey(value, serverName);
  return true;
}

bool ReadTime(const CStructuredElement& element, const char* name, CDateTime& time) {
  // For the alarm times, where one bad time fails the whole reply with a number of its own, so no
  // report for the single entry is needed.
  return ParseReplyTime(element.GetAttribute(name), time);
}

// A time of a listed entry: an impossible date is no time either, but the entry it drops is
// reported, for the server sent something that looked whole.
EReplyTime ReadEntryTime(const CStructuredElement& element, const char* name, CDateTime& time) {
  const CStdStr text = element.GetAttribute(name);
  const EReplyTime read = ReadReplyTime(text, time);
  // An Unread time is not reported here, because a recording may leave out its available time and
  // that is no mistake.
  if (read == EReplyTime::Impossible) {
    CObvCoreApiTrace::ReportError("Remote Pc : Remote %s skipped(ID=%s, %s=\"%s\" is no date)",
                                  element.GetName().c_str(), element.GetAttribute("ID").c_str(), name, text.c_str());
  }
  return read;
}

// The comparison is exact and by case. 0 stands for an unknown or missing letter, and
// ReadRecording drops such a recording.
int32_t TriggerCode(const CStdStr& text) {
  if (text == "M") return 1;
  if (text == "S") return 2;
  if (text == "A") return 4;
  if (text == "E") return 16;
  return 0;
}

// A "detail" with every required value, or false.
bool ReadDetail(const CStructuredElement& element, const char* serverName, SRecordingDetail& detail) {
  int32_t id = 0;
  if (!element.GetAttributeLong("ID", id)) return false;
  // The number goes into the first place with 0 in the second, the reverse of ServerKey, so a
  // detail's id and a recording's id with the same number are not built alike.
  detail.ID = SObvCoreDeviceId(id, 0, serverName);
  detail.FileName = element.GetAttribute("FileName");
  // The chain stops at the first value that fails, so at most one impossible date is reported per
  // detail. The detail may be half filled by then; the caller discards it.
  return !detail.FileName.empty() && element.GetAttributeBool("IsArchived", detail.IsArchived) &&
         element.GetAttributeBool("IsLocal", detail.IsLocal) &&
         ReadEntryTime(element, "StartTime", detail.StartTime) == EReplyTime::Read &&
         ReadEntryTime(element, "EndTime", detail.EndTime) == EReplyTime::Read &&
         ReadEntryTime(element, "ArchiveDate", detail.ArchiveDate) == EReplyTime::Read;
}

// A "recording" with every required value, or false.
bool ReadRecording(const CStructuredElement& element, const char* serverName, SRecordingItem& item) {
  // A false result can leave item partly filled. ParseRecordingElement therefore makes a new item
  // for each child and drops it on failure.
  SObvCoreDeviceId device;
  if (!ReadServerId(element, "Device", serverName, device)) return false;
  item.Device = STypedExtendedId(device, 0);
  if (!ReadServerId(element, "ID", serverName, item.ID)) return false;
  if (!ReadServerId(element, "StorageLocationID", serverName, item.StorageLocationID)) return false;
  item.Trigger = TriggerCode(element.GetAttribute("Trigger"));
  if (item.Trigger == 0) return false;
  const CStdStr access = element.GetAttribute("Access");
  // Access is not required: a missing or unknown word becomes 0 and the recording is kept.
  item.Access = access == "Streaming" ? 1 : access == "Direct" ? 2 : 0;
  item.FileName = element.GetAttribute("BaseFile");
  if (item.FileName.empty()) return false;
  // A missing "Last" gives 0 files and does not drop the recording.
  item.NumberOfFiles = std::atoi(element.GetAttribute("Last").c_str());
  if (ReadEntryTime(element, "StartTime", item.StartTime) != EReplyTime::Read) return false;
  // Without an available time the recording is available from its start.
  switch (ReadEntryTime(element, "AvailableTime", item.StartTimeAvailable)) {
    case EReplyTime::Read: break;
    case EReplyTime::Unread: item.StartTimeAvailable = item.StartTime; break;
    case EReplyTime::Impossible: return false;
  }
  if (ReadEntryTime(element, "EndTime", item.EndTime) != EReplyTime::Read) return false;
  // A recording that becomes available just when it ends has nothing to play: start 10:00,
  // available 10:05, end 10:05 is dropped. Because of the substitute above, this also drops one
  // without an available time whose start and end are equal.
  if (item.StartTimeAvailable.GetValue() == item.EndTime.GetValue()) return false;
  int32_t metaData = 0;
  // True only for a readable number other than 0; a missing attribute means no metadata.
  item.MetaData = element.GetAttributeInt("MetaData", metaData) && metaData != 0;
  if (!element.GetAttributeInt("TriggerIoBoxID", item.TriggerIoBoxID)) item.TriggerIoBoxID = 0;
  if (!element.GetAttributeInt("TriggerIoPinID", item.TriggerIoPinID)) item.TriggerIoPinID = 0;
  // The result is ignored on purpose of the format: the attribute is optional and its absence does
  // not drop the recording.
  element.GetAttributeBool("Protect", item.Protect);
  if (!ReadServerId(element, "AssociatedDeviceId", serverName, item.AssociatedDeviceID))
    item.AssociatedDeviceID = SObvCoreDeviceId();
  // Details are optional and judged one by one: a bad detail is left out while the recording and
  // its other details stay.
  if (const CStructuredElement* details = element.FindChild("details")) {
    for (int32_t i = 0; i < details->GetChildCount(); ++i) {
      const CStructuredElement* child = details->GetChild(i);
      SRecordingDetail detail;
      if (child->GetName() == "detail" && ReadDetail(*child, serverName, detail)) item.Details.push_back(detail);
    }
  }
  return true;
}

// Every piece between the commas, empty ones and the one after the last comma included.
std::vector<CStdStr> SplitNames(const CStdStr& text) {
  // "a.cam,b.cam," gives "a.cam", "b.cam" and an empty name, and an empty text gives one empty
  // name. Keeping the empty pieces leaves each name at its place in the list.
  std::vector<CStdStr> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == CStdStr::npos ? CStdStr::npos : comma - start));
    if (comma == CStdStr::npos) return names;
    // After a comma at the very end start equals the text's length, which substr accepts, so the
    // next round adds the empty last piece.
    start = comma + 1;
  }
}

// The search a reply belongs to, waiting about five seconds for the search to be recorded
// (the request may still be on its way back from sending). No lock is held while waiting.
bool FindPendingSearch(int32_t jobId, SPendingRecordingRequest& search, bool& last) {
  for (int32_t attempt = 1;; ++attempt) {
    if (CObvCoreMovieFile::TakePendingReply(jobId, search, last)) return true;
    // Tested before the pause, so the last failed look returns at once.
    if (attempt == kLookupTries) return false;
    std::this_thread::sleep_for(kLookupPause);
  }
}

// Tells the callers how far they got. With NoSearch there is no search to drop, Rejected makes
// them drop it, and each caller gives the values its own failure numbers.
enum class ESearchRead { Ok, NoSearch, NoXml, Rejected };

// The common start of the three search replies: the search, and the reply's recordings.
ESearchRead ReadSearchReply(int32_t jobId, SPendingRecordingRequest& search, bool& last,
                            std::vector<SObvCoreRecordingItem>& items) {
  // The search comes first because it names the movie file that the recordings belong to. last
  // tells the caller that no further reply of this search is awaited.
  if (!FindPendingSearch(jobId, search, last)) return ESearchRead::NoSearch;
  CStructuredElement top;
  CStdStr server;
  // The server's name is fetched along with the reply because the recordings' ids are numbered per
  // server and mean nothing without it.
  if (ReadServerReply(jobId, top, &server) == EServerFrame::NoXml) return ESearchRead::NoXml;
  std::vector<SRecordingItem> parsed;
  bool overMaximum = false;
  // The top element's name is the parse's own test.
  if (!CObvCoreNotifyHandlerManager::ParseRecordingElement(top, parsed, overMaximum, server.c_str()))
    return ESearchRead::Rejected;
  items = CObvCoreUtility::RecordingItemListToApi(std::move(parsed));
  return ESearchRead::Ok;
}

// The codec of a picture's content type (compared lower-cased); 8 for any other.
int32_t CodecOfContentType(const std::string& type) {
  static const std::pair<const char*, int32_t> kTypes[] = {
      {"image/jpeg", 1},    {"image/fenlo", 0}, {"image/mpeg4i", 3}, {"image/mpeg4p", 4},
      {"image/h264idr", 5}, {"image/h264i", 6}, {"image/h264p", 7}};
  // The whole type has to match, so the caller lowers it first; an empty text matches none of the
  // entries and gives 8.
  for (const auto& [name, codec] : kTypes) {
    if (type == name) return codec;
  }
  return 8;
}

// A multipart reply's first part: its header lines follow the reply's header after a blank
// line, its bytes (up to the next boundary) become the body. A reply whose header already
// carries the part, or whose body holds no part header, is left as it is.
void TakeFirstPart(std::string& header, CDataArray& body) {
  CStdStr type;
  if (!GetHeaderField(header.c_str(), "Content-Type", type, true) || type.find("multipart") == CStdStr::npos) return;
  // A blank line within the header shows that it already carries the part's own header lines, so
  // the body is the bare picture and must not be cut.
  if (header.find("\n\n") != std::string::npos || header.find("\r\n\r\n") != std::string::npos) return;
  const std::string text = Text(body);
  // Line breaks before the first boundary are skipped; a body that then does not start with "--"
  // is no multipart text and stays whole.
  const size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos || text.compare(start, 2, "--") != 0) return;
  const size_t lineEnd = text.find('\n', start);
  if (lineEnd == std::string::npos) return;
  // The boundary is taken from the body's first line, with its leading "--" and without the line
  // break, so the header's own boundary value is not needed.
  const std::string boundary = text.substr(start, text.find_first_of("\r\n", start) - start);
  size_t blank = text.find("\r\n\r\n", lineEnd);
  size_t dataStart = blank == std::string::npos ? std::string::npos : blank + 4;
  const size_t bareBlank = text.find("\n\n", lineEnd);
  // The blank line may be written with or without carriage returns, and the earlier one ends the
  // part's header. Picture bytes can contain either sequence by chance, so a later match must not
  // win. The data starts 4 or 2 bytes after it.
  if (bareBlank != std::string::npos && (blank == std::string::npos || bareBlank < blank)) {
    blank = bareBlank;
    dataStart = bareBlank + 2;
  }
  if (blank == std::string::npos) return;
  // The blank line put in here is what StoreOneshotReply looks for to find the part's own type and
  // length.
  header += "\r\n\r\n" + text.substr(lineEnd + 1, blank - lineEnd - 1);
  // The form with a carriage return is tried first so that this byte does not stay at the
  // picture's end; without a further boundary the part runs to the body's end.
  size_t dataEnd = text.find("\r\n" + boundary, dataStart);
  if (dataEnd == std::string::npos) dataEnd = text.find("\n" + boundary, dataStart);
  if (dataEnd == std::string::npos) dataEnd = text.size();
  // For "--b", CRLF, "Content-Type: image/jpeg", two CRLF, "DATA", CRLF, "--b--" the first line
  // ends at 4, the blank line is at 29, the data runs from 33 to 37, and the new body is the four
  // bytes "DATA".
  body = body.SubArray(static_cast<int32_t>(dataStart), static_cast<int32_t>(dataEnd - dataStart));
}

// The dynamic masks of the masking block as polygons: the corners' angle pairs as points,
// the mask's type as kind and its data as value.
std::vector<SObvCorePolygon> MaskPolygons(const std::vector<SPrivacyMask>& masks) {
  std::vector<SObvCorePolygon> polygons;
  for (const SPrivacyMask& mask : masks) {
    SObvCorePolygon polygon;
    for (const SPrivacyMask::SAnglePair& corner : mask.Corners) polygon.Points.push_back({corner.Horizontal, corner.Vertical});
    polygon.Kind = static_cast<uint8_t>(mask.Type);
    polygon.Value = static_cast<uint32_t>(mask.Data);
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

// Fills the context and its record from the reply (decoder lock held).
void StoreOneshotReply(const std::string& header, const CDataArray& body, SDecodedFrame& context,
                       SObvCoreOneshotReply& reply) {
  const char* text = header.c_str();
  // A multipart reply describes its picture in its first part's header.
  std::string partText = header;
  CStdStr type;
  // Reset first, so a reply without a content type does not keep the codec of the picture that was
  // in this context before.
  context.codec = kCodecNone;
  if (GetHeaderField(text, "Content-Type", type, true)) {
    if (type.find("multipart") != CStdStr::npos) {
      size_t blank = header.find("\n\n");
      if (blank == std::string::npos) blank = header.find("\r\n\r\n");
      if (blank != std::string::npos) {
        partText = header.substr(blank);
        // The multipart type is cleared before the part's header is read; a part that names no
        // type then gives codec 8 instead of being judged by the outer type.
        type = CStdStr();
        GetHeaderField(partText.c_str(), "Content-Type", type, true);
      }
    }
    context.codec = CodecOfContentType(Lower(type.c_str()));
  }
  GetHeaderFieldInt(text, "Mount-Angle", context.rotation, true);
  GetHeaderFieldInt(text, "Image-Width", reply.ImageWidth, true);
  GetHeaderFieldInt(text, "Image-Height", reply.ImageHeight, true);
  GetHeaderFieldLong(text, "Index-Number", reply.IndexNumber, true);
  CStdStr value;
  CDateTime stamp;
  if (GetHeaderField(text, "Time-Stamp", value, true) && stamp.Parse(value.c_str(), true))
    CObvCoreUtility::TimeToApiTime(stamp, reply.TimeStamp);

  // The flag is cleared before the field is looked for, so a context used again does not pass off
  // an earlier picture's position as this one's. The motion and mask flags are handled the same
  // way.
  reply.HasPosition = false;
  value = CStdStr();
  if (GetHeaderField(text, "PanTiltZoomInfo", value, true) && !value.empty()) {
    SObvCoreCameraPosition position;
    char moving = 0;
    // All five values are needed: "100,-50,600,400,M" gives pan 100, tilt -50, a view of 600 by
    // 400 and Moving 1, and another letter gives Moving 0. They are read into a local record, so a
    // shorter text changes nothing in the reply.
    if (std::sscanf(value.c_str(), "%d,%d,%d,%d,%c", &position.CenterPan, &position.CenterTilt,
                    &position.ViewHorizontal, &position.ViewVertical, &moving) == 5) {
      position.Moving = moving == 'M' ? 1 : 0;
      reply.CameraPosition = position;
      reply.HasPosition = true;
    }
  }

  reply.HasMotionObjects = false;
  value = CStdStr();
  if (GetHeaderField(text, "MotionDetection", value, true) && !value.empty()) {
    std::vector<SDetectedObject> boxes;
    int32_t colour = 0;
    // Marked as present only when the text was read and holds at least one box, so a set flag
    // means there is something to draw.
    if (ParseColorTriple(value.c_str(), boxes, colour) && !boxes.empty()) {
      CObvCoreDecoderMovie::AppendMotionBoxes(boxes, static_cast<uint32_t>(colour), reply.MotionObjects);
      reply.HasMotionObjects = true;
    }
  }

  // A block that does not lie within the body is the server's mistake: ignored.
  reply.HasDynamicMasks = false;
  // Stays 0 unless the header names a block that lies within the body; it is subtracted from the
  // picture's length below.
  int32_t maskLength = 0;
  value = CStdStr();
  int32_t offset = 0;
  int32_t length = 0;
  // The sum is formed in 64 bits because offset and length come from the server and could overflow
  // 32 bits together, which would let a block outside the body through.
  if (GetHeaderField(text, "DynamicMaskConfiguration", value, true) && !value.empty() &&
      std::sscanf(value.c_str(), "%d,%d", &offset, &length) == 2 && offset >= 0 && length >= 0 &&
      int64_t{offset} + length <= body.GetLength()) {
    // Set before the block is read: even if it holds no usable masks, its bytes are not part of
    // the picture.
    maskLength = length;
    std::vector<SPrivacyMask> masks;
    bool flag1 = false;
    bool flag2 = false;
    int32_t angle = 0;
    if (length >= 1 && ReadMaskingBlock(body.SubArray(offset, length), masks, flag1, flag2, angle) && !masks.empty()) {
      reply.HasDynamicMasks = true;
      reply.DynamicMaskFlag1 = flag1;
      reply.DynamicMaskFlag2 = flag2;
      reply.DynamicMaskValue = angle;
      reply.DynamicMasks = MaskPolygons(masks);
    }
  }

  // The picture: what the length announces before the masks, never more than the body
  // holds; without a length, the body before the masks.
  int32_t contentLength = body.GetLength();
  GetHeaderFieldInt(partText.c_str(), "Content-Length", contentLength, true);
  // The announced length includes the masks: with a body of 1000 bytes, a length of 1000 and 100
  // bytes of masks, the picture is 900 bytes. An announced 5000 without masks is cut to 1000, and
  // 50 with 100 bytes of masks becomes 0 instead of -50.
  const auto pictureLength =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{contentLength} - maskLength, 0, body.GetLength()));
  // An empty array replaces the old picture when nothing is left, so the context does not show the
  // one before.
  context.compressed = pictureLength > 0 ? body.SubArray(0, pictureLength) : CDataArray();
}

}  // namespace

bool CObvCoreNotifyHandlerManager::ParseRecordingElement(const CStructuredElement& element,
                                                         std::vector<SRecordingItem>& items, bool& overMaximum,
                                                         const char* serverName) {
  if (element.GetName() != "server") return false;
  // Only the exact text "1" sets the flag; a missing attribute clears it. The items, in contrast,
  // are added to whatever the caller's list already holds.
  overMaximum = element.GetAttribute("overmaximum") == "1";
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    const CStructuredElement* child = element.GetChild(i);
    SRecordingItem item;
    if (child->GetName() == "recording" && ReadRecording(*child, serverName, item)) items.push_back(std::move(item));
  }
  return true;
}

void CObvCoreNotifyHandlerManager::OnRecordingListReply(int32_t jobId, int32_t Group, int32_t Category,
                                                        int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote recording list ";
  // Read once and used throughout; without a manager ReadServerReply finds no result and the reply
  // fails with 2.
  CRemotePcManager* remote = RemotePcManager();
  // Nobody wants the answer of a cancelled list any more.
  if (remote != nullptr && ContainsId(remote->GetPendingRecordingListJobs(), jobId)) {
    remote->RemovePendingRecordingListJob(jobId);
    if (ContainsId(remote->GetCancelledRecordingListJobs(), jobId)) {
      remote->RemoveCancelledRecordingListJob(jobId);
      return;
    }
  }
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4107);
  };
  // A list read before is not this reply's: a failure leaves none to be taken for it.
  {
    CSimpleLockGuard guard(m_RecordingListLock);
    m_RecordingLists.clear();
  }
  CStructuredElement top;
  CStdStr server;
  if (ReadServerReply(jobId, top, &server) == EServerFrame::NoXml) return fail(2);
  std::vector<SRecordingItem> items;
  bool overMaximum = false;
  if (!ParseRecordingElement(top, items, overMaximum, server.c_str())) return fail(0);
  // Stays -1 when the server has no interrogator any more. That is reported, but the list is kept
  // and the reply can still succeed.
  int32_t serverDeviceId = -1;
  if (remote != nullptr) {
    // The interrogator is used only while the list lock is held; its id is copied out, so no
    // pointer outlives the lock.
    CReadLockGuard guard(remote->GetListLock());
    if (CRemotePcInterrogator* interrogator = remote->FindInterrogator(server.c_str(), true))
      serverDeviceId = interrogator->GetDeviceId().LocalId;
  }
  if (serverDeviceId == -1) CObvCoreApiTrace::ReportError("Remote Pc : Get remote server error(not found)");
  {
    CSimpleLockGuard guard(m_RecordingListLock);
    // Cleared a second time because the lock was released while the reply was parsed, and another
    // reply may have stored its list meanwhile. The table thus holds one list at most.
    m_RecordingLists.clear();
    m_RecordingLists.push_back({serverDeviceId, CObvCoreUtility::RecordingItemListToApi(std::move(items)), overMaximum});
  }
  // Tested after storing, so a reply with another id that carries a readable list ends with the
  // failure completion while its list can still be fetched.
  if (NotifyID != 3) return fail(1);
  PostCompletion(jobId, Group, Category, 4106);
}

void CObvCoreNotifyHandlerManager::OnRecordingAlarmInfoReply(int32_t jobId, int32_t Group, int32_t Category,
                                                             int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote recording alarm info ";
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4147);
  };
  CStructuredElement top;
  CStdStr server;
  switch (ReadServerReply(jobId, top, &server)) {
    case EServerFrame::NoXml:
      return fail(6);
    case EServerFrame::WrongTop:
      return fail(0);
    case EServerFrame::Ok:
      break;
  }
  SRemoteAlarmInfo entry;
  {
    CRemotePcManager* remote = RemotePcManager();
    // A missing manager and an unknown server share number 1: in both cases there is no local id
    // to file the alarms under.
    if (remote == nullptr) return fail(1);
    CReadLockGuard guard(remote->GetListLock());
    CRemotePcInterrogator* interrogator = remote->FindInterrogator(server.c_str(), true);
    if (interrogator == nullptr) return fail(1);
    entry.ServerDeviceId = interrogator->GetDeviceId().LocalId;
  }
  for (int32_t i = 0; i < top.GetChildCount(); ++i) {
    const CStructuredElement* recording = top.GetChild(i);
    if (recording->GetName() != "Recording") return fail(2);
    SRemoteRecordingAlarms alarms;
    // A recording without a readable ID is kept under 0 and does not fail the reply.
    if (!recording->GetAttributeLong("ID", alarms.RecordingId)) alarms.RecordingId = 0;
    for (int32_t j = 0; j < recording->GetChildCount(); ++j) {
      const CStructuredElement* alarm = recording->GetChild(j);
      if (alarm->GetName() != "AlarmInfo") return fail(3);
      CDateTime time;
      // One unreadable time ends the reply, and the recording it belongs to is not stored, since
      // it joins the entry only after its last alarm.
      if (!ReadTime(*alarm, "Time", time)) return fail(4);
      alarms.AlarmTimes.emplace_back();
      CObvCoreUtility::TimeToApiTime(time, alarms.AlarmTimes.back());
    }
    entry.Recordings.push_back(std::move(alarms));
    // Stored after each recording: a later failure keeps the ones before it.
    CSimpleLockGuard guard(m_AlarmInfoLock);
    // The table has one entry per server, found by its local id. For a reply with the recordings
    // 11 and 12 the first round replaces the server's old recordings with {11} and the second with
    // {11, 12}. The lock is released at the end of each round, not held while parsing.
    const auto found = std::find_if(m_AlarmInfo.begin(), m_AlarmInfo.end(), [&](const SRemoteAlarmInfo& info) {
      return info.ServerDeviceId == entry.ServerDeviceId;
    });
    if (found != m_AlarmInfo.end()) {
      found->Recordings = entry.Recordings;
    } else {
      m_AlarmInfo.push_back(entry);
    }
  }
  // Tested last, so the alarm times are in the table even when a reply with another id ends in the
  // failure completion.
  if (NotifyID != 56) return fail(5);
  PostCompletion(jobId, Group, Category, 4146);
}

void CObvCoreNotifyHandlerManager::OnRecordingFilesPathReply(int32_t jobId, int32_t Group, int32_t Category,
                                                             int32_t NotifyID) {
  const auto fail = [&](const CStdStr& text) {
    // The text is passed as an argument, not as the format, because one of the messages contains
    // the server's reply, where a percent sign would be taken for a conversion.
    CObvCoreApiTrace::ReportError("%s", text.c_str());
    PostCompletion(jobId, Group, Category, 4137);
  };
  CRemotePcManager* remote = RemotePcManager();
  // Done before any test, so that after a failure the manager holds no paths of an earlier
  // request.
  if (remote != nullptr) remote->ClearRecordingFilePaths();
  if (NotifyID != 62) return fail("System : GetRecordingFilesPath error(notify(1))");
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, true)) return fail("OnNotify: No XML result data available");
  if (body.IsEmpty()) return fail("OnNotify: Empty XML result data, probably caused by timeout");
  CStructuredElement top("RootElement");
  const std::string text = Text(body);
  if (!top.ImportFromXml(text.c_str()) || Lower(top.GetName()) != "xml")
    return fail(("OnNotify: Didn't receive valid remote device XML data\n" + text).c_str());
  const CStructuredElement* server = top.FindChild("server");
  if (server == nullptr) return fail("OnNotify: Get recording file path parameters error(notify(1))");
  // At least one "FilePath" is required; once there is one, children with other names are merely
  // skipped.
  if (server->FindChild("FilePath") == nullptr)
    return fail("OnNotify: Get recording file path parameters error(notify(2))");
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* filePath = server->GetChild(i);
    if (filePath->GetName() != "FilePath") continue;
    // A side the server leaves out has no path and no names.
    SRecordingFilePath path;
    if (const CStructuredElement* cam = filePath->FindChild("CamFile")) {
      path.CamFilePath = cam->GetAttribute("Path");
      // A "CamFile" without a "FileName" gives one empty name, while a missing "CamFile" gives no
      // names at all.
      path.CamFileNames = SplitNames(cam->GetAttribute("FileName"));
    }
    if (const CStructuredElement* aud = filePath->FindChild("AudFile")) {
      path.AudFilePath = aud->GetAttribute("Path");
      path.AudFileNames = SplitNames(aud->GetAttribute("FileName"));
    }
    if (remote != nullptr) remote->AddRecordingFilePath(path);
  }
  PostCompletion(jobId, Group, Category, 4136);
}

// A search can go to several servers, and each reply adds its recordings to the movie file's list.
// With three servers the first two replies merge silently and the third selects a recording and
// posts 4110. If one fails before that, 4111 is posted and the rest of the search is dropped.
void CObvCoreNotifyHandlerManager::OnAssociatedAudioRecordingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                                   int32_t NotifyID) {
  SPendingRecordingRequest search;
  bool last = false;
  // A failure after the search was found ends the whole search.
  const auto fail = [&](int32_t number, bool drop) {
    // After the last reply there is nothing left to drop, and before a search was found search
    // holds no serial to drop by, hence the two conditions.
    if (drop && !last) CObvCoreMovieFile::DropPendingRequest(search.Serial);
    ReportNotifyFailure("Remote Pc : Search Associated audio recording ", number);
    PostCompletion(jobId, Group, Category, 4111);
  };
  std::vector<SObvCoreRecordingItem> items;
  switch (ReadSearchReply(jobId, search, last, items)) {
    case ESearchRead::NoSearch:
      return fail(1, false);
    case ESearchRead::NoXml:
      return fail(6, false);
    case ESearchRead::Rejected:
      return fail(2, true);
    case ESearchRead::Ok:
      break;
  }
  std::vector<SObvCoreRecordingItem> collected;
  if (CObvCoreApiMovieFile::GetAssociatedRecordingList(search.Id, collected) != OBV_OK) return fail(3, true);
  // The joined list, this reply's recordings before those collected so far, is written back whole,
  // so the earlier ones have to be fetched first or they would be lost.
  items.insert(items.end(), collected.begin(), collected.end());
  if (CObvCoreApiMovieFile::SetAssociatedRecordingList(search.Id, items) != OBV_OK) return fail(4, true);
  // The choice waits for the last reply, since a server still to answer may hold the better
  // recording.
  if (last) CObvCoreMovieFile::SelectAssociatedRecording(search.Id, search.Order);
  if (NotifyID != 4108) return fail(5, true);
  if (last) PostCompletion(jobId, Group, Category, 4110);
}

// Serves the searches in both directions; next picks the movie file's slot, the expected id (4112
// or 4114), the completions and the report text, which have to be changed in pairs.
void CObvCoreNotifyHandlerManager::OnNeighbourRecordingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                             int32_t NotifyID, bool next) {
  SPendingRecordingRequest search;
  bool last = false;
  const auto fail = [&](int32_t number, bool drop) {
    if (drop && !last) CObvCoreMovieFile::DropPendingRequest(search.Serial);
    ReportNotifyFailure(next ? "Remote Pc : Search Next recording " : "Remote Pc : Search Previous recording ",
                        number);
    PostCompletion(jobId, Group, Category, next ? 4117 : 4119);
  };
  std::vector<SObvCoreRecordingItem> items;
  switch (ReadSearchReply(jobId, search, last, items)) {
    case ESearchRead::NoSearch:
      return fail(1, false);
    case ESearchRead::NoXml:
      return fail(5, false);
    case ESearchRead::Rejected:
      return fail(2, true);
    case ESearchRead::Ok:
      break;
  }
  // An empty list is a valid answer, for this server may have no neighbour while another one does;
  // the stored recording is left as it is.
  if (!items.empty()) {
    // Only the first recording of the reply is offered to the movie file; the others are ignored.
    const int32_t stored = next ? CObvCoreMovieFile::SetNextRecordingItem(search.Id, items.front())
                                : CObvCoreMovieFile::SetPreviousRecordingItem(search.Id, items.front());
    if (stored != OBV_OK) return fail(3, true);
  }
  if (NotifyID != (next ? 4112 : 4114)) return fail(4, true);
  // Replies before the last one store their recording without a completion, so the caller hears of
  // the search once it is whole.
  if (last) PostCompletion(jobId, Group, Category, next ? 4116 : 4118);
}

void CObvCoreNotifyHandlerManager::OnOneshotImageReply(int32_t jobId, int32_t Group, int32_t Category,
                                                       int32_t NotifyID) {
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure("Remote Pc : Get remote one shot image ", number);
    PostCompletion(jobId, Group, Category, 4125);
  };
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, false)) return fail(4);
  std::string headerText = Text(header);
  // Has to run before the reply is stored, so that the body is the bare picture and the header
  // text carries the part's type and length.
  TakeFirstPart(headerText, body);
  CObvCoreDecoderMovie& decoder = CObvCoreDecoderMovie::GetOneshotDecoder();
  // The binding is made once the request is sent: the reply may come first.
  int32_t failure = 0;
  for (int32_t sleeps = 0;;) {
    {
      // The lock is limited to this block and released before the pause, as the sending thread
      // needs the decoder to record the binding this loop waits for.
      CSimpleLockGuard guard(decoder.GetLock());
      const int32_t contextId = decoder.FindSourceBinding(jobId);
      if (contextId != -1) {
        // Removed as soon as it is found, so the binding does not outlast the reply it was made
        // for.
        decoder.RemoveSourceBinding(contextId, jobId);
        SDecodedFrame* context = decoder.FindDecodeContext(contextId);
        SObvCoreOneshotReply* reply = decoder.FindMaskSlot(contextId);
        // The context or its record may be gone although the binding was still there; the picture
        // is then discarded with number 2.
        if (context != nullptr && reply != nullptr) {
          StoreOneshotReply(headerText, body, *context, *reply);
        } else {
          failure = 2;
        }
        break;
      }
    }
    std::this_thread::sleep_for(kLookupPause);
    // The pause comes before the count, so this loop sleeps 101 times, 5050 ms in all, before it
    // gives up with number 1.
    if (++sleeps == kLookupTries) return fail(1);
  }
  // The error reply's picture is stored all the same.
  if (failure == 0 && NotifyID != 4122) failure = 3;
  // Number 2 takes precedence over 3, because the id is judged only when the picture was stored.
  if (failure != 0) return fail(failure);
  PostCompletion(jobId, Group, Category, 4124);
}

std::vector<SRemoteRecordingList> CObvCoreNotifyHandlerManager::GetRecordingLists() {
  // The returned copy is made before the guard is released, so a reply arriving later does not
  // change the list the caller holds.
  CSimpleLockGuard guard(m_RecordingListLock);
  return m_RecordingLists;
}

std::vector<SRemoteAlarmInfo> CObvCoreNotifyHandlerManager::GetAlarmInfo() {
  CSimpleLockGuard guard(m_AlarmInfoLock);
  return m_AlarmInfo;
}
