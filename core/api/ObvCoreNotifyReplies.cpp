// The reply parsers of the notify-handler manager for settings, counts, the server time,
// protection and deletion, and the servers' generic device answers.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StructuredElement.h"

namespace {

CRemotePcManager* RemotePcManager() {
  return dynamic_cast<CRemotePcManager*>(GetDeviceManager(eDeviceCategoryRemotePc));
}

// The job's result from the remote PC manager's messenger, without waiting.
bool GetJobResult(int32_t jobId, CDataArray& header, CDataArray& body, bool purge) {
  CRemotePcManager* remote = RemotePcManager();
  return remote != nullptr &&
         remote->GetMessengerManager().WaitForJobResult(jobId, header, body, nullptr, CTimeInterval(), nullptr, purge);
}

std::string Text(const CDataArray& data) {
  if (data.IsEmpty()) return std::string();
  return std::string(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

enum class EServerFrame { Ok, NoXml, WrongTop };

// The "server" element between "<xml>" and "</xml>" of the reply body.
EServerFrame ReadServerReply(int32_t jobId, CStructuredElement& top) {
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, false)) return EServerFrame::NoXml;
  const std::string text = Text(body);
  const std::string lower = Lower(text);
  const size_t start = lower.find("<xml>");
  const size_t end = lower.find("</xml>");
  if (start == std::string::npos || end == std::string::npos || end < start + 5) return EServerFrame::NoXml;
  if (!top.ImportFromXml(text.substr(start + 5, end - start - 5).c_str())) return EServerFrame::NoXml;
  return top.GetName() == "server" ? EServerFrame::Ok : EServerFrame::WrongTop;
}

// The failure number of the plain XML document reply (top element "xml"), 0 when read.
int32_t ReadXmlDocumentReply(int32_t jobId, CStructuredElement& top) {
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, true)) return 2;
  if (body.IsEmpty()) return 3;
  if (!top.ImportFromXml(Text(body).c_str()) || Lower(top.GetName()) != "xml") return 4;
  return 0;
}

// "%D-%O-%Y %H:%M:%S" in UTC, all six fields.
bool ParseReplyTime(const CStdStr& text, CDateTime& time) {
  CDateTime parsed;
  if (parsed.ParseFormatted(text.c_str(), "%D-%O-%Y %H:%M:%S", true) != 6) return false;
  time = parsed;
  return true;
}

void ReportNotifyFailure(const char* subject, int32_t number) {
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
  const size_t found = header.find(key);
  if (found == std::string::npos) return false;
  const size_t start = found + std::char_traits<char>::length(key);
  const size_t end = header.find_first_of(",&", start);
  value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

}  // namespace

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
      m_StorageSettingRead = true;
    }
  }
  if (!parsed) {
    ReportNotifyFailure(kSubject, 2);
    PostCompletion(jobId, Group, Category, 4149);
    return;
  }
  {
    int32_t mode = 0;
    if (!setting->GetAttributeInt("StorageMode", mode)) mode = 0;
    CSimpleLockGuard guard(m_StorageModeLock);
    m_StorageMode = mode;
  }
  PostCompletion(jobId, Group, Category, 4148);
}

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
  if (auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)))
    io->SetSystemAlertSettings(settings);
  PostCompletion(jobId, Group, Category, 4154);
}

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
  if (auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)))
    io->SetSystemAlertRecordCount(settings.RecordCount);
  PostCompletion(jobId, Group, Category, 4142);
}

void CObvCoreNotifyHandlerManager::OnRecordCountReply(int32_t jobId, int32_t Group, int32_t Category,
                                                      int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote recordcount ";
  SSystemAlertSettings settings;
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
  if (NotifyID == 58) {
    PostCompletion(jobId, Group, Category, 4132);
    return;
  }
  CObvCoreApiTrace::ReportError("System : ProtectRecordingItem error(notify(1))");
  PostCompletion(jobId, Group, Category, 4133);
}

void CObvCoreNotifyHandlerManager::OnDeleteRecordingReply(int32_t jobId, int32_t Group, int32_t Category,
                                                          int32_t NotifyID) {
  if (NotifyID == 60) {
    PostCompletion(jobId, Group, Category, 4134);
    return;
  }
  CObvCoreApiTrace::ReportError("System : ProtectRecordingItem error(notify(1))");
  PostCompletion(jobId, Group, Category, 4135);
}

void CObvCoreNotifyHandlerManager::OnGenericLimitationListReply(int32_t jobId, int32_t Group, int32_t Category,
                                                                int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote generic limitation list ";
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4129);
  };
  if (NotifyID != 40) return fail(1);
  CStructuredElement top;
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
      if (!device->GetAttributeLong("ID", result.ID)) return fail(7);
      if (!device->GetAttributeInt("Status", result.Status)) return fail(8);
      m_UpdateResults.push_back(result);
    }
  }
  PostCompletion(jobId, Group, Category, 4130);
}

void CObvCoreNotifyHandlerManager::OnGenericImageReply(int32_t jobId, int32_t Group, int32_t Category,
                                                       int32_t NotifyID) {
  constexpr const char* kSubject = "Remote Pc : Get remote generic image ";
  const auto fail = [&](int32_t number) {
    ReportNotifyFailure(kSubject, number);
    PostCompletion(jobId, Group, Category, 4127);
  };
  CDataArray header;
  CDataArray body;
  if (!GetJobResult(jobId, header, body, false)) return fail(3);
  const std::string headerText = Text(header);
  if (headerText.empty()) return fail(1);
  SRemoteGenericImage image;
  std::string value;
  if (HeaderValue(headerText, "TypeName=", value)) image.TypeName = value.c_str();
  if (HeaderValue(headerText, "FirmwareVersion=", value)) image.FirmwareVersion = value.c_str();
  int32_t length = 0;
  if (HeaderValue(headerText, "BitmapLength=", value)) length = std::atoi(value.c_str());
  // The length is the server's word: never more than the body holds, nothing when negative.
  length = std::clamp(length, 0, body.GetLength());
  if (length > 0) image.Bitmap.assign(body.GetData(), body.GetData() + length);
  {
    CSimpleLockGuard guard(m_GenericImageLock);
    m_GenericImages.push_back(std::move(image));
  }
  if (NotifyID != 38) return fail(2);
  PostCompletion(jobId, Group, Category, 4126);
}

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
      SRemoteDeviceTypeInfo type;
      if (!category->GetAttributeInt("id", type.id)) return fail(7);
      type.name = category->GetAttribute("name");
      if (type.name.empty()) return fail(8);
      for (int32_t k = 0; k < category->GetChildCount(); ++k) {
        const CStructuredElement* coefficient = category->GetChild(k);
        if (coefficient->GetName() != "coefficient") return fail(9);
        if (!coefficient->GetAttributeInt("jpeg", type.jpeg)) return fail(10);
        if (!coefficient->GetAttributeInt("mpeg4", type.mpeg4)) return fail(11);
        if (!coefficient->GetAttributeInt("h264", type.h264)) return fail(12);
        if (!coefficient->GetAttributeInt("h264lc", type.h264lc)) return fail(13);
      }
      m_DeviceTypes.push_back(type);
    }
  }
  PostCompletion(jobId, Group, Category, 4152);
}
