// The remote-device synchronisation of every manager: get, set, add and remove requests to
// recording servers, one per server, and the handling of their replies.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <typeinfo>

#include "core/camera/Camera.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/Port.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/managers/RemoteServerGroups.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextTable.h"

namespace {

// The values enter the arithmetic of SuccessNotification, so renumbering a kind changes the
// notification ids that listeners receive.
enum ERemoteRequestKind : int32_t {
  eRequestGet = 1,
  eRequestSet = 2,
  eRequestAdd = 3,
  eRequestRemove = 4,
};

// The messenger's completions of a job, and the manager's own of each kind (the success id;
// the failure id is one more).
constexpr int32_t kJobDone = 13;
constexpr int32_t kJobFailed = 14;
// Get gives 15 and 16, set 17 and 18, add 19 and 20, remove 21 and 22. As the kinds start at 1,
// none of them meets the messenger's 13 and 14, which OnNotify listens for in the same group and
// category.
int32_t SuccessNotification(int32_t kind) { return 13 + 2 * kind; }

constexpr const char* kVideoSourceMarker = "\r\n\r\nInput";

bool Includes(const std::vector<CStdStr>& include, const char* name) {
  return std::find(include.begin(), include.end(), CStdStr(name)) != include.end();
}

// Lets AddRemoteDevices drop a repeated description. Two that differ in one compared field, such
// as the camera user name, both stay candidates.
bool SameDescription(const SDeviceDescription& a, const SDeviceDescription& b) {
  // The parent and the MAC address do not make two descriptions different.
  return a.Key.Equals(b.Key) && a.Category == b.Category && a.Type == b.Type && a.Name == b.Name &&
         a.ServerName == b.ServerName && a.ServerPort == b.ServerPort && a.UseProxy == b.UseProxy &&
         a.ProxyServerName == b.ProxyServerName && a.ProxyPort == b.ProxyPort && a.TypeAlias == b.TypeAlias &&
         a.TypeName == b.TypeName && a.FirmwareVersion == b.FirmwareVersion &&
         a.GenericVersion == b.GenericVersion && a.LimitationRevision == b.LimitationRevision &&
         a.ParameterRevision == b.ParameterRevision && a.CameraUserName == b.CameraUserName &&
         a.CameraPassword == b.CameraPassword;
}

// The attribute name of a TCP/IP port setting, as every element attribute name: no blanks.
CStdStr PortAttributeName(int32_t textId) {
  CStdStr name = CTextTable::GetInstance()->GetText(textId);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

CStdStr FormatNumber(const char* format, int32_t value) {
  CStdStr text;
  text.Format(format, value);
  return text;
}

// A plain device that stands for a device to be removed that this PC never mirrored: the
// removal reply needs an entry to remove.
bool IsRemovalPlaceholder(CDevice* device) { return typeid(*device) == typeid(CDevice); }

// The device's passwords count as the server's: none is a change made here.
void SettlePasswords(CDevice& device) {
  // The changed names are matched in sanitized element form, so each property's name goes through
  // SanitizeElementName before it is compared; a raw name that the sanitizing alters would be
  // missed and its password would stay marked as changed.
  const std::vector<CStdStr> changed = CDeviceManager::ChangedPasswords(device);
  if (changed.empty()) return;
  // The first null property ends the walk, so properties are expected at consecutive indexes from
  // 0.
  for (int32_t index = 0; IProperty* property = device.GetProperty(index); ++index) {
    const CStdStr name = SanitizeElementName(property->GetName().c_str());
    if (std::find(changed.begin(), changed.end(), name) != changed.end()) property->SetDirty(false);
  }
}

// The attributes a set request sends of a device, unless its details go too.
constexpr const char* kSetAttributes[] = {"ID", "Name", "Type", "Category", "RemoteID"};

// The device's element for a set request: its identity, and with "details" everything the
// device list holds of it. Without the device list export, the identity and the manager's
// details; no setting, and so no password, leaves this way.
template <class TManager>
void AppendSetElement(TManager& manager, CStructuredElement& set, CDevice* device, const SObvCoreDeviceId& key,
                      const std::vector<CStdStr>& include) {
  const bool details = Includes(include, "details");
  // Chosen at compile time by whether the manager type has an ExportDevicesXml that takes these
  // arguments. The test depends on the template parameter, so a type without the method selects
  // the other branch instead of failing to compile. The call below passes one argument more than
  // the test does; a change of the signature has to suit both.
  if constexpr (requires(std::vector<CStdStr> names) {
                  manager.ExportDevicesXml(&set, std::vector<SObvCoreDeviceId>{key}, names, include, true);
                }) {
    std::vector<CStdStr> names;
    // With the details the name list stays empty and so sets no limit on the attributes; otherwise
    // it names the five identity attributes.
    if (!details) names.assign(std::begin(kSetAttributes), std::end(kSetAttributes));
    // The request goes to the device's own server over its authenticated link.
    manager.ExportDevicesXml(&set, std::vector<SObvCoreDeviceId>{key}, names, include, true,
                             CDeviceManager::EPasswords::ChangedForServer);
  } else {
    // The device writes itself into a scratch element, and just the identity attributes are copied
    // from there into a fresh one. This copying by name is what keeps the other exported settings
    // out of the request. "exported" points into "all", which therefore has to live to the end of
    // the branch.
    CStructuredElement all;
    device->XmlExchangeAttributes(all, true);
    if (all.GetChildCount() == 0) return;
    const CStructuredElement* exported = all.GetChild(0);
    CStructuredElement element(exported->GetName().c_str());
    for (const char* name : kSetAttributes) {
      if (exported->FindAttribute(name) != nullptr) element.AddAttribute(name, exported->GetAttribute(name).c_str());
    }
    if (details) manager.ExportDeviceDetails(&element, device, include);
    set.AddChild(element);
  }
}

}  // namespace

int32_t CDeviceManager::SendRemoteRequest(const CStdStr& server, const CStdStr& path, const CStdStr& body,
                                          int32_t kind, std::vector<SObvCoreDeviceId> keys) {
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return -1;
  // Held from the hand-over to the messenger until the job stands in m_PendingRequests. OnNotify
  // passes through the same lock, so a reply that comes back at once on another thread waits for
  // the entry; otherwise HandleRemoteReply would not know the job and would drop its reply.
  // m_RemoteLock is taken inside this lock, so callers must not come here holding m_RemoteLock.
  CSimpleLockGuard sending(m_RequestLock);
  const int32_t jobId = services->SendMessengerCommand(server.c_str(), path.c_str(), body.c_str());
  if (jobId == -1) return -1;
  CWriteLockGuard guard(m_RemoteLock);
  // The "true" is the Waiting mark, which makes HandleRemoteReply post a completion for the job.
  // The keys are moved in and serve UpdateRemoteDevice to see which devices are already asked for.
  m_PendingRequests.push_back(SPendingRemoteRequest{jobId, kind, true, std::move(keys)});
  return jobId;
}

// Fetches the devices that are not mirrored yet, or whose mirror AcceptRemoteDevice turns down for
// this include list; "force" fetches the accepted ones too. The result counts the devices that
// need fetching, not the requests sent. With several servers jobId receives the last job that went
// out, and -1 stays when none did.
int32_t CDeviceManager::UpdateRemoteDevice(const std::vector<SObvCoreDeviceId>& keys,
                                           const std::vector<CStdStr>& include, bool countOnly, int32_t* jobId,
                                           bool force) {
  if (jobId != nullptr) *jobId = -1;
  int32_t count = 0;
  std::vector<SObvCoreDeviceId> selected;
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SObvCoreDeviceId& key : RemoteKeysOnce(keys)) {
      CDevice* device = FindRemoteDevice(key);
      if (device != nullptr && AcceptRemoteDevice(device, include) && !force) continue;
      ++count;
      if (countOnly) continue;
      // A device in a pending get is counted but not asked for again: of keys 5 and 6 with 5
      // pending, the count is 2 and just 6 is selected. Sets, adds and removes are registered here
      // without keys, so they do not hold a get back.
      const bool pending = std::any_of(m_PendingRequests.begin(), m_PendingRequests.end(),
                                       [&](const SPendingRemoteRequest& request) { return IsSeen(request.Keys, key); });
      if (!pending) selected.push_back(key);
    }
  }
  // A count-only call ends here too, since it selects nothing. The last error is cleared after
  // this point, so a mere count leaves it readable.
  if (selected.empty()) return count;
  ClearLastRemoteError();
  const CStdStr keyword = GetDeviceCategoryKey(GetCategory());
  CStdStr includeText;
  if (include.empty()) {
    includeText = "!&Name=&Type=&TypeAlias=&Category=";
  } else {
    includeText = "&include=";
    for (size_t i = 0; i < include.size(); ++i) {
      if (i > 0) includeText += ",";
      includeText += include[i];
    }
  }
  std::vector<SObvCoreDeviceId> heads;
  for (std::vector<SObvCoreDeviceId>& group : GroupByServer(std::move(selected), KeyOf)) {
    CStdStr path;
    // Each server gets one request for all its devices. Ids 5 and 7 with the include "details" end
    // the path in "/get?ID=5,7&include=details"; the first id is written by the format and the
    // loop adds the others from index 1.
    path.Format("/%s/get?ID=%d", keyword.c_str(), group.front().RemoteId);
    for (size_t i = 1; i < group.size(); ++i) path.AppendFormat(",%d", group[i].RemoteId);
    path += includeText;
    heads.push_back(group.front());
    // The first key and the server name are copied out before the group is moved into the call.
    // The order in which arguments are evaluated is not fixed, so group.front() written among them
    // could read a vector that is already emptied.
    const CStdStr server = group.front().ServerName;
    const int32_t job = SendRemoteRequest(server, path, CStdStr(), eRequestGet, std::move(group));
    if (job != -1 && jobId != nullptr) *jobId = job;
  }
  ExportIncludeSections(heads, include);
  return count;
}

int32_t CDeviceManager::SetRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include,
                                        bool countOnly, int32_t* jobId) {
  if (jobId != nullptr) *jobId = -1;
  int32_t count = 0;
  std::vector<SObvCoreDeviceId> selected;
  const bool details = Includes(include, "details");
  CStdStr unsent;  // a device whose changed password this request cannot carry
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SObvCoreDeviceId& key : RemoteKeysOnce(keys)) {
      CDevice* device = FindRemoteDevice(key);
      if (device == nullptr) continue;
      CPort* port = device->GetPort();
      // Either flag, the device's or its port's, is enough to count the device; one without a port
      // is judged by its own flag. A key with no mirror has nothing to send and is not counted.
      if (!device->GetStateFlag() && (port == nullptr || !port->GetStateFlag())) continue;
      ++count;
      if (countOnly) continue;
      selected.push_back(key);
      // The first such device gives its name to the error, and it holds back the whole call,
      // devices on other servers included. With three devices selected and one changed password
      // among them, the call returns 3, sends nothing and leaves jobId at -1.
      if (!details && unsent.empty() && !ChangedPasswords(*device).empty()) unsent = device->GetName();
    }
  }
  if (selected.empty()) return count;
  if (!unsent.empty()) {
    // Without the details only the identity goes: the set would drop the password while it
    // reports the change made. Nothing is sent, so nothing is half made.
    const CStdStr text = "Changed password of \"" + unsent + "\" not sent: only a set with \"details\" carries it";
    {
      CWriteLockGuard guard(m_RemoteLock);
      m_LastRemoteError = text;
    }
    Log((CStdStr("SetRemoteDevice: ") + text).c_str(), eLogError);
    return count;
  }
  ClearLastRemoteError();
  const CStdStr keyword = GetDeviceCategoryKey(GetCategory());
  for (const std::vector<SObvCoreDeviceId>& group : GroupByServer(std::move(selected), KeyOf)) {
    CStructuredElement set("set");
    for (const SObvCoreDeviceId& key : group) {
      // Held while the element is written: the device stays in the list, and alive.
      CReadLockGuard guard(m_RemoteLock);
      // Looked up again by key instead of keeping the pointer from the selection: the lock was
      // released in between, and the reply to a remove may have taken the device out since.
      CDevice* device = FindRemoteDevice(key);
      if (device == nullptr) continue;
      AppendSetElement(*this, set, device, key, include);
      const CStdStr remoteId = FormatNumber("%d", key.RemoteId);
      // The element just written is found again by its RemoteID so that its ID can be replaced
      // with the same number, which is the one the receiving server knows the device by. An
      // element not found this way goes out as it was exported.
      CStructuredElement* element = set.FindChildWhere(keyword.c_str(), "RemoteID", remoteId.c_str(), nullptr,
                                                       false, false);
      if (element == nullptr) continue;
      element->SetAttribute("ID", remoteId.c_str());
      if (details) element->AddChild(CStructuredElement("details"));
    }
    // All devices of the group may have left the mirror since the selection. No empty set is sent
    // then, although the result still counts them.
    if (set.GetChildCount() == 0) continue;
    CStructuredElement xml("xml");
    xml.AddChild(set);
    // No read guard is held at this point, as the one in the loop ends with each device;
    // SendRemoteRequest takes m_RemoteLock for writing.
    const int32_t job = SendRemoteRequest(group.front().ServerName, "/", xml.ExportToXml(0), eRequestSet, {});
    if (job != -1 && jobId != nullptr) *jobId = job;
  }
  return count;
}


// jobIds is input as well as output. A camera or encoder manager appends the jobs it sends; an
// audio or I/O box manager called afterwards with the same list registers those jobs as its own,
// to read its devices from the same replies. Called first, it would find the list empty and
// register nothing.
int32_t CDeviceManager::AddRemoteDeviceWithAssociates(std::vector<SDeviceDescription>& descriptions,
                                                      std::vector<int32_t>& jobIds, bool countOnly) {
  return AddRemoteDevices(descriptions, countOnly, true, jobIds);
}

int32_t CDeviceManager::AddRemoteDevice(std::vector<SDeviceDescription>& descriptions, bool countOnly,
                                        int32_t* jobId) {
  if (jobId != nullptr) *jobId = -1;
  std::vector<int32_t> jobIds;
  const int32_t count = AddRemoteDevices(descriptions, countOnly, false, jobIds);
  if (!jobIds.empty() && jobId != nullptr) *jobId = jobIds.back();
  return count;
}

// Works in three steps: candidates are picked without this manager's lock, then compared with the
// mirror under the read lock, then sent with no lock held. The descriptions are the caller's and
// are changed in place: one that is already mirrored receives the mirror's key and category.
int32_t CDeviceManager::AddRemoteDevices(std::vector<SDeviceDescription>& descriptions, bool countOnly,
                                         bool withAssociates, std::vector<int32_t>& jobIds) {
  const int32_t category = GetCategory();
  // A device with a parent is added only below a parent this PC mirrors. Asked before this
  // manager's remote lock is taken: two managers' remote locks are never nested.
  auto isParentMirrored = [&](int32_t remoteId) {
    for (const int32_t parentCategory : {eDeviceCategoryEncoder, eDeviceCategoryCamera}) {
      // With associates just the encoders are searched for a parent. The server adds a camera's
      // microphone and I/O box on the camera's own request, through its "include" attribute, so a
      // separate add for them would ask twice.
      if (withAssociates && parentCategory == eDeviceCategoryCamera) continue;
      CDeviceManager* manager = GetDeviceManager(parentCategory);
      if (manager == nullptr) continue;
      CReadLockGuard guard(manager->m_RemoteLock);
      for (const SRemoteDeviceEntry& entry : manager->m_RemoteDevices) {
        if (entry.Key.RemoteId == remoteId) return true;
      }
    }
    return false;
  };
  // Holds an index instead of a copy, because the caller's own description has to be updated when
  // the device turns out to be mirrored.
  struct SCandidate {
    size_t Index;
    bool HasParent;
    bool ParentMirrored;
  };
  std::vector<SCandidate> candidates;
  for (size_t i = 0; i < descriptions.size(); ++i) {
    const SDeviceDescription& description = descriptions[i];
    // Takes this manager's category without a local id, so the same list can be given to several
    // managers in turn, each picking its own part.
    if (description.Category != category || description.Key.LocalId != 0) continue;
    // The comparison looks at earlier entries alone, so the first of equal descriptions stays: A,
    // B, A leaves the candidates 0 and 1.
    const bool repeated = std::any_of(descriptions.begin(), descriptions.begin() + static_cast<ptrdiff_t>(i),
                                      [&](const SDeviceDescription& earlier) {
                                        return SameDescription(earlier, description);
                                      });
    if (repeated) continue;
    const STypedExtendedId& parent = description.Parent;
    const bool hasParent = parent.LocalId != 0 || parent.RemoteId != 0 || !parent.ServerName.empty();
    // The && keeps isParentMirrored, which takes the locks of other managers, from being called
    // for a device without a parent.
    candidates.push_back(SCandidate{i, hasParent, hasParent && isParentMirrored(parent.RemoteId)});
  }

  struct SSelected {
    SDeviceDescription Description;
    bool Include;  // the server is to add the camera's I/O box and microphone too
  };
  std::vector<SSelected> selected;
  int32_t count = 0;
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SCandidate& candidate : candidates) {
      SDeviceDescription& description = descriptions[candidate.Index];
      CDevice* mirrored = nullptr;
      for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
        // A device counts as present when server, type and full name agree. The remote id is not
        // compared, so a mirror with another id still matches, and its key then replaces the one
        // in the description.
        if (entry.Device == nullptr || !entry.Key.IsSameServer(description.Key.ServerName.c_str())) continue;
        if (entry.Device->GetTypeCode() != description.Type || entry.Device->GetFullName() != description.Name)
          continue;
        mirrored = entry.Device;
        break;
      }
      // This comes before the count-only test, so a count also writes the mirror's key into the
      // caller's list. An already mirrored device is neither counted nor sent.
      if (mirrored != nullptr) {
        const STypedExtendedId typed = mirrored->GetTypedExtendedId();
        description.Key = SObvCoreDeviceId(typed.LocalId, typed.RemoteId, typed.ServerName.c_str());
        description.Category = typed.Category;
        continue;
      }
      // Tested after the mirror look-up, so a device whose parent is not mirrored still gets its
      // key when it is mirrored itself.
      if (candidate.HasParent && !candidate.ParentMirrored) continue;
      ++count;
      if (countOnly) continue;
      // With associates an encoder and a camera standing alone ask for their I/O box and
      // microphone. A camera below a parent does not, nor does a device of another category.
      const bool include = withAssociates && (category == eDeviceCategoryEncoder ||
                                              (category == eDeviceCategoryCamera && !candidate.HasParent));
      selected.push_back(SSelected{description, include});
    }
  }

  if (!selected.empty()) {
    ClearLastRemoteError();
    const CStdStr keyword = GetDeviceCategoryKey(category);
    const bool splitVideoSource = !withAssociates || category == eDeviceCategoryCamera;
    auto keyOf = [](const SSelected& item) -> const SObvCoreDeviceId& { return item.Description.Key; };
    for (const std::vector<SSelected>& group : GroupByServer(std::move(selected), keyOf)) {
      CStructuredElement add("add");
      for (const SSelected& item : group) {
        const SDeviceDescription& d = item.Description;
        CStructuredElement child(keyword.c_str());
        if (withAssociates && item.Include) child.AddAttribute("include", "iobox,audio");
        child.AddAttribute("ID", FormatNumber("%d", d.Key.RemoteId).c_str());
        child.AddAttribute("Name", d.Name.c_str());
        child.AddAttribute("Type", NameFromType(d.Type).c_str());
        child.AddAttribute("TypeName", d.TypeName.c_str());
        child.AddAttribute("FirmwareVersion", d.FirmwareVersion.c_str());
        child.AddAttribute("GenericVersion", d.GenericVersion.c_str());
        child.AddAttribute("LimitationRevision", FormatNumber("%d", d.LimitationRevision).c_str());
        child.AddAttribute("ParameterRevision", FormatNumber("%d", d.ParameterRevision).c_str());
        // An alias of "Model", two line breaks and "Input 2" is sent as TypeAlias "Model" and
        // VideoSource "Input 2": the marker is found at the first break, and adding 4 skips the
        // breaks but keeps the word Input. In an add with associates this is done for cameras
        // alone; an encoder's alias goes whole.
        const size_t marker = splitVideoSource ? d.TypeAlias.find(kVideoSourceMarker) : CStdStr::npos;
        if (marker == CStdStr::npos) {
          child.AddAttribute("TypeAlias", d.TypeAlias.c_str());
        } else {
          child.AddAttribute("TypeAlias", d.TypeAlias.substr(0, marker).c_str());
          child.AddAttribute("VideoSource", d.TypeAlias.substr(marker + 4).c_str());
        }
        // Without a parent this sends 0, since hasParent is false just when the parent's ids are 0
        // and its server name is empty.
        child.AddAttribute("ParentID", FormatNumber("%d", d.Parent.RemoteId).c_str());
        child.AddAttribute("CameraUserName", d.CameraUserName.c_str());
        child.AddAttribute("CameraPassWord", d.CameraPassword.c_str());
        CStructuredElement port("port");
        // d.ServerName belongs to the device's port settings, whereas the request goes to
        // d.Key.ServerName; the two must not be swapped. The attribute names come from the text
        // table, so changing those texts changes the request as well.
        port.AddAttribute(PortAttributeName(3601).c_str(), d.ServerName.c_str());
        port.AddAttribute(PortAttributeName(3602).c_str(), FormatNumber("%d", d.ServerPort).c_str());
        port.AddAttribute(PortAttributeName(3606).c_str(), d.MacAddress.c_str());
        port.AddAttribute(PortAttributeName(3603).c_str(), FormatNumber("%d", d.UseProxy != 0 ? 1 : 0).c_str());
        port.AddAttribute(PortAttributeName(3604).c_str(), d.ProxyServerName.c_str());
        port.AddAttribute(PortAttributeName(3605).c_str(), FormatNumber("%d", d.ProxyPort).c_str());
        child.AddChild(port);
        add.AddChild(child);
      }
      CStructuredElement xml("xml");
      xml.AddChild(add);
      const int32_t job =
          SendRemoteRequest(group.front().Description.Key.ServerName, "/", xml.ExportToXml(0), eRequestAdd, {});
      if (job != -1) jobIds.push_back(job);
    }
  } else if (withAssociates && !countOnly &&
             (category == eDeviceCategoryAudio || category == eDeviceCategoryIoBox)) {
    // The camera's add asked the server for its I/O box and microphone too: this manager
    // reads its part of the same replies.
    ClearLastRemoteError();
    CWriteLockGuard guard(m_RemoteLock);
    // The entries carry the add kind and no keys. HandleRemoteReply of this manager then picks the
    // children with its own category keyword out of the camera's reply and passes over the rest.
    for (const int32_t job : jobIds) m_PendingRequests.push_back(SPendingRemoteRequest{job, eRequestAdd, true, {}});
  }
  return count;
}

int32_t CDeviceManager::RemoveRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, bool countOnly,
                                           int32_t* jobId, bool associated) {
  if (jobId != nullptr) *jobId = -1;
  const std::vector<SObvCoreDeviceId> remoteKeys = RemoteKeysOnce(keys);
  if (countOnly) {
    return static_cast<int32_t>(std::count_if(remoteKeys.begin(), remoteKeys.end(), [&](const SObvCoreDeviceId& key) {
      return FindRemoteDevice(key) != nullptr;
    }));
  }
  const int32_t count = static_cast<int32_t>(remoteKeys.size());
  if (remoteKeys.empty()) return count;
  ClearLastRemoteError();
  const CStdStr keyword = GetDeviceCategoryKey(GetCategory());
  for (const std::vector<SObvCoreDeviceId>& group : GroupByServer(remoteKeys, KeyOf)) {
    CStdStr path;
    path.Format("/%s/remove?ID=", keyword.c_str());
    for (size_t i = 0; i < group.size(); ++i) {
      const SObvCoreDeviceId& key = group[i];
      path.AppendFormat(i == 0 ? "%d" : ",%d", key.RemoteId);
      if (FindRemoteDevice(key) != nullptr) continue;
      // Has to be a plain CDevice: IsRemovalPlaceholder compares the exact type, so a derived
      // class here would be taken for a real mirror and kept when the server refuses the removal.
      auto* placeholder = new CDevice(true);
      placeholder->SetName(FormatNumber("Removing Device %d", key.RemoteId).c_str());
      placeholder->SetDeviceId(key);
      placeholder->Create(nullptr, nullptr, nullptr);
      CWriteLockGuard guard(m_RemoteLock);
      m_RemoteDevices.emplace_back(key, placeholder);
    }
    // Ids 5 and 6 with associated devices give a path ending in
    // "/remove?ID=5,6&AssociatedDevice=1".
    path.AppendFormat("&AssociatedDevice=%d", associated ? 1 : 0);
    const int32_t job = SendRemoteRequest(group.front().ServerName, path, CStdStr(), eRequestRemove, {});
    if (job != -1 && jobId != nullptr) *jobId = job;
  }
  return count;
}

namespace {

// A reply text as it may be shown or logged: the values of password attributes starred.
CStdStr WithoutPasswords(const CStdStr& text) {
  const std::string in(text.c_str());
  // The search runs on the lower-case copy and the output is cut from the original by the same
  // offsets, so ToLowerText has to keep the length of the text.
  const std::string lower = ToLowerText(in.c_str()).c_str();
  // The casts are needed: isalnum and isspace are undefined for a negative char, which a byte
  // above 127 can be.
  auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.:-", c); };
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  size_t copied = 0;
  // From a hit the scan runs to the end of the attribute name, then over blanks, an equals sign
  // and more blanks to a quote. CameraPassWord="abc" becomes CameraPassWord="****", and a longer
  // name such as PasswordHint is starred as well. A hit without the equals sign and quote is
  // ordinary text and stays as it is.
  for (size_t at = lower.find("password"); at != std::string::npos; at = lower.find("password", at + 1)) {
    size_t i = at;
    while (i < lower.size() && isNameChar(lower[i])) ++i;
    while (i < lower.size() && isBlank(lower[i])) ++i;
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && isBlank(lower[i])) ++i;
    if (i >= lower.size() || (lower[i] != '"' && lower[i] != '\'')) continue;
    const size_t end = lower.find(lower[i], i + 1);
    if (end == std::string::npos) continue;
    out.append(in, copied, i + 1 - copied);
    out += "****";
    // Copying goes on at the closing quote, which so reaches the output with the next piece. The
    // search goes on behind it, so the word "password" inside a value is not taken for a name.
    copied = end;
    at = end;
  }
  out.append(in, copied, std::string::npos);
  return CStdStr(out.c_str());
}

}  // namespace

// Gives the "server" element of a job's reply, or null with "error" filled. The element belongs to
// "root", so the caller has to keep root alive while using it. Its IP attribute is what
// HandleRemoteReply builds the device keys from, which is why the job's server name is put there
// when the two differ.
CStructuredElement* ReadServerReply(int32_t jobId, const char* records, CStructuredElement& root, CStdStr& error) {
  IRemotePcServices* services = GetRemotePcServices();
  CStdStr reply;
  CStdStr jobServer;
  if (services == nullptr || !services->WaitForJobResult(jobId, reply, jobServer)) {
    error = "No XML result data available";
    return nullptr;
  }
  if (reply.empty()) {
    error = "Empty XML result data, probably caused by timeout";
    return nullptr;
  }
  // The root's name is compared in lower case, so "XML" passes too. The error text quotes the
  // reply and is later stored and logged, hence the starring of passwords.
  if (!root.ImportFromXml(reply.c_str()) || ToLowerText(root.GetName().c_str()) != "xml") {
    error = CStdStr("Didn't receive valid remote ") + records + " XML data\n" + WithoutPasswords(reply);
    return nullptr;
  }
  CStructuredElement* server = root.FindChild("server");
  if (server == nullptr) {
    error.Format("Remote %s XML root element is not 'server'", records);
    return nullptr;
  }
  // The interrogator's name of the server is the one its records are known by.
  if (!jobServer.empty() && server->GetAttribute("IP") != jobServer) server->SetAttribute("IP", jobServer.c_str());
  return server;
}

void CDeviceManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t) {
  // Done and failed jobs take the same way, as ReadServerReply turns a missing or empty reply into
  // an error. The managers' own completions, 15 to 22, are posted in this group and category too
  // and are turned away here by their ids.
  if (Group != 2 || Category != eDeviceCategoryRemotePc || (NotifyID != kJobDone && NotifyID != kJobFailed)) return;
  {
    // A request being handed over is registered before its reply is looked for.
    CSimpleLockGuard sending(m_RequestLock);
  }
  // pCaller carries the job number, not an address, and must not be dereferenced. The request lock
  // is free again by now, so reading a slow reply does not hold up new requests.
  HandleRemoteReply(static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller)));
}

// Each call replaces the text before it, so a reply with several errors leaves the last one.
// HandleRemoteReply calls this while it holds m_RemoteLock for reading, so the code depends on a
// lock that lets its reader go on to write.
void CDeviceManager::SetRemoteReplyError(const CStdStr& text) {
  {
    CWriteLockGuard guard(m_RemoteLock);
    m_LastRemoteError = text;
  }
  Log((CStdStr("OnNotify: ") + text).c_str(), eLogError);
}

// Runs in stages: find the pending entry, bring the mirror up to date from the reply, take the
// entry out, delete removed devices, and post the outcome. A failed child does not stop the
// others, so one reply can end with both success and error set.
void CDeviceManager::HandleRemoteReply(int32_t jobId) {
  int32_t kind = 0;
  bool waiting = false;
  {
    CReadLockGuard guard(m_RemoteLock);
    auto it = std::find_if(m_PendingRequests.begin(), m_PendingRequests.end(),
                           [&](const SPendingRemoteRequest& request) { return request.JobId == jobId; });
    // Another manager's job, or this manager's pending list was cleared.
    if (it == m_PendingRequests.end()) return;
    // Copied out because the iterator may not be used once the lock is released; another thread
    // can change the list in between.
    kind = it->Kind;
    waiting = it->Waiting;
  }
  IRemotePcServices* services = GetRemotePcServices();
  bool success = false;
  bool error = false;
  auto fail = [&](const CStdStr& text) {
    SetRemoteReplyError(text);
    error = true;
  };
  // Removed devices are closed and deleted once no lock is held: their threads may use the
  // managers' look-ups while they end.
  std::vector<CDevice*> removed;
  {
    // Held while the reply is read: the remote devices stay alive meanwhile.
    CReadLockGuard guard(m_RemoteLock);
    CStructuredElement root;
    CStdStr replyError;
    CStructuredElement* serverElement = ReadServerReply(jobId, "device", root, replyError);
    if (serverElement == nullptr) fail(replyError);
    const CStdStr keyword = GetDeviceCategoryKey(GetCategory());
    const CStdStr server = serverElement != nullptr ? serverElement->GetAttribute("IP") : CStdStr();
    // Without a server element the count is 0, so the loop is passed over and the clean-up and the
    // notification below still run.
    const int32_t count = serverElement != nullptr ? serverElement->GetChildCount() : 0;
    for (int32_t index = 0; index < count; ++index) {
      CStructuredElement* child = serverElement->GetChild(index);
      if (child == nullptr) {
        fail("No remote device element");
        break;
      }
      const CStdStr result = child->GetAttribute("_Result");
      // For get, set and add a filled result means an error. A remove also reports its success in
      // this attribute, so its result is judged further down.
      if (kind != eRequestRemove && !result.empty()) {
        fail(CStdStr("Remote device error result : ") + result);
        continue;
      }
      const CStdStr name = child->GetName();
      // Children of other categories are passed over without an error, since the reply to an add
      // with associates holds devices for several managers. The camera manager takes encoders as
      // well.
      if (name != keyword && !(GetCategory() == eDeviceCategoryCamera && name == "encoder")) continue;
      const CStdStr idText = child->GetAttribute("ID");
      if (server.empty() || idText.empty()) {
        fail("Remote device servername or device ID not found");
        continue;
      }
      // Text without leading digits gives 0 and is caught by the next test.
      const int32_t remoteId = static_cast<int32_t>(std::strtol(idText.c_str(), nullptr, 10));
      if (remoteId == 0) {
        fail("Remote device ID is zero");
        continue;
      }
      const SObvCoreDeviceId key(0, remoteId, server.c_str());

      if (kind == eRequestRemove) {
        CDevice* device = FindRemoteDevice(key);
        if (device == nullptr) {
          fail("Remote remove device ID not found");
          continue;
        }
        const bool removedThere = result == kRemovedResult;
        // A device the server kept stays mirrored; a stand-in made for the request goes.
        if (removedThere || IsRemovalPlaceholder(device)) {
          const STypedExtendedId typed = device->GetTypedExtendedId();
          {
            CWriteLockGuard write(m_RemoteLock);
            // Searched by pointer under the write lock, so exactly the entry of this device goes.
            // The device itself stays valid until CloseAndDeleteDevices at the end.
            auto it = std::find_if(m_RemoteDevices.begin(), m_RemoteDevices.end(),
                                   [&](const SRemoteDeviceEntry& entry) { return entry.Device == device; });
            if (it != m_RemoteDevices.end()) m_RemoteDevices.erase(it);
          }
          removed.push_back(device);
          if (removedThere && services != nullptr) services->GetRemoteDeviceById(typed);
        }
        if (removedThere) {
          success = true;
        } else {
          fail(CStdStr("Remove remote device error result : ") + result);
        }
        continue;
      }

      const CStdStr typeText = child->GetAttribute("Type");
      if (typeText.empty()) {
        fail("Remote device type not found");
        continue;
      }
      const int32_t type = TypeFromName(typeText.c_str());
      if (type == 0) {
        fail("Unknown remote device type");
        continue;
      }
      CDevice* device = FindRemoteDevice(key);
      // Remembered because device is no longer null after the creation, and SettlePasswords below
      // has to know whether the mirror is new.
      const bool created = device == nullptr;
      if (created) {
        device = CreateNew(type, child->GetAttribute("TypeName").c_str(), true, "", 0);
        if (device == nullptr) {
          fail("Can't create cached remote device");
          continue;
        }
        device->Create(nullptr, nullptr, nullptr);
        CWriteLockGuard write(m_RemoteLock);
        m_RemoteDevices.emplace_back(key, device);
      }
      if (type == eDeviceTypeGenericCamera) {
        // A device that already has its generic information keeps it. The configuration in the
        // reply comes first; the services are asked just when the reply has none, and if that is
        // empty too the device stays without it.
        if (!device->HasGenericInfo() && (kind == eRequestGet || kind == eRequestAdd)) {
          const CStructuredElement* generic = child->FindChild("genericinfo", true);
          CStdStr configInfo = generic != nullptr ? generic->GetAttribute("ConfigInfo") : CStdStr();
          if (configInfo.empty() && services != nullptr) configInfo = services->GetRemoteConfigInfo(key);
          if (!configInfo.empty()) device->SetGenericParameters(configInfo.c_str(), 0);
        }
      } else if (type == eDeviceTypeLibraryDevice) {
        device->XmlExchangeLibraryParameters(*child, false);
      }
      device->XmlExchangeAttributes(*child, false);
      // Set after the import on purpose: whatever id the element's attributes brought, the device
      // ends with the key of its list entry, which is local id 0, the server's number and the
      // server's name.
      device->SetDeviceId(key);
      auto* camera = device->GetCategory() == eDeviceCategoryCamera ? dynamic_cast<CCamera*>(device) : nullptr;
      if (camera != nullptr) camera->ApplyStreamSettings();
      std::vector<SRemoteDetailsRequest> unused;
      ParseExtraDeviceDetails(child, device, unused);
      const CStdStr flip = child->GetAttribute("ImageFlip");
      // A reply without the attribute leaves the flip state as it was; a present value other than
      // "1" turns it off.
      if (camera != nullptr && !flip.empty()) camera->SetFlipState(flip == "1");
      if (kind == eRequestSet && device->GetCategory() == eDeviceCategoryAudio && services != nullptr) {
        if (auto* audio = dynamic_cast<CAudioManager*>(GetDeviceManager(eDeviceCategoryAudio))) {
          std::vector<SObvCoreDeviceId> cameras;
          audio->FindAudioGroup(key, cameras, false);
          services->GetRemoteCameraList(key, cameras);
        }
      }
      // Cleared after the import and the camera settings, so a mark those steps may raise does not
      // make values from the server look like changes made here.
      device->SetDirtyDevice(false);
      if (CPort* port = device->GetPort()) port->SetDirtyDevice(false);
      // The server holds what a new mirror was made with and what a set sent: only a password
      // changed here after this goes in a set.
      if (created || kind == eRequestSet) SettlePasswords(*device);
      if (kind == eRequestAdd && services != nullptr) {
        // Built from the updated mirror, not from the request, so it carries the key the server
        // gave. Port settings, user name and password are not filled in, and of the parent just
        // the remote id is.
        SDeviceDescription description;
        const STypedExtendedId typed = device->GetTypedExtendedId();
        description.Key = SObvCoreDeviceId(typed.LocalId, typed.RemoteId, typed.ServerName.c_str());
        description.Category = typed.Category;
        description.Name = device->GetFullName();
        description.Type = device->GetTypeCode();
        description.TypeAlias = device->GetTypeAlias();
        description.TypeName = device->GetTypeName();
        description.FirmwareVersion = device->GetFirmwareVersion();
        description.GenericVersion = device->GetGenericVersion();
        description.LimitationRevision = device->GetLimitationRevision();
        description.ParameterRevision = device->GetParameterRevision();
        description.Parent.RemoteId = device->GetParentId();
        services->GetRemoteDeviceList(description);
      }
      success = true;
    }
  }
  {
    CWriteLockGuard guard(m_RemoteLock);
    // The entry goes after the mirror is updated: until then UpdateRemoteDevice sees the keys as
    // pending and does not ask twice. It is searched anew because the list may have changed since
    // the first look.
    auto it = std::find_if(m_PendingRequests.begin(), m_PendingRequests.end(),
                           [&](const SPendingRemoteRequest& request) { return request.JobId == jobId; });
    if (it != m_PendingRequests.end()) m_PendingRequests.erase(it);
  }
  CloseAndDeleteDevices(removed, "OnNotify");
  // Adds and removes change which devices a server has, so the interrogators are refreshed, also
  // when the reply reported an error.
  if ((kind == eRequestAdd || kind == eRequestRemove) && services != nullptr) services->RefreshInterrogators();
  if (!waiting) return;
  const CStdStr name = GetManagerName();
  // Both outcomes can be posted for one job, the failure first: a get of three devices with one
  // error result posts 16 and then 15. Listeners must not take the first notification as the last.
  if (!success || error) {
    {
      CWriteLockGuard guard(m_RemoteLock);
      // A text stored by fail is kept. The default serves a reply that raised no error but held
      // nothing for this manager: an audio manager reading a camera's add reply without a
      // microphone gets "Couldn't retrieve device element" and posts 20.
      if (m_LastRemoteError.empty())
        m_LastRemoteError = success ? "Unknown communication error" : "Couldn't retrieve device element";
    }
    NotifyPost(this, 2, eDeviceCategoryRemotePc, SuccessNotification(kind) + 1, static_cast<uint32_t>(jobId),
               name.c_str());
  }
  if (success) {
    NotifyPost(this, 2, eDeviceCategoryRemotePc, SuccessNotification(kind), static_cast<uint32_t>(jobId),
               name.c_str());
  }
}
