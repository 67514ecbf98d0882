#pragma once
// The camera manager's store of limitation documents, one per camera type name and
// firmware version, for the whole process: filled from the self-describing cameras and
// from recording servers' answers to RequestLimitation, asked by the cameras and the core
// interface. The camera manager owns one and hands these operations out as its own.
//
// Texts are compared exactly (case-sensitive). Records handed out are copies.
//
// Locks: the store lock is taken for writing only to store an entry, for reading by the
// look-ups; parsing, filtering, merging and selecting work on copies outside it. It is
// taken before the camera manager's list and remote locks, and GetLimitationCodecGroup
// holds the list lock only while it reads or marks the camera, never with the store lock.

#include <cstdint>
#include <list>
#include <vector>

#include "core/managers/GenericLimitation.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/StdStr.h"

class CDevice;
class CDeviceManager;
class CStructuredElement;

class CGenericLimitationStore {
 public:
  // The camera manager: its cameras are looked up, and it is the source of the log lines.
  explicit CGenericLimitationStore(CDeviceManager& manager);
  CGenericLimitationStore(const CGenericLimitationStore&) = delete;
  CGenericLimitationStore& operator=(const CGenericLimitationStore&) = delete;

  // Stores the document unless FindLimitation knows the type name and firmware version
  // (also with another revision: true, nothing changes). False, and nothing stored, for a
  // malformed document. A document that gave no category is kept as a stub in place of an
  // earlier stub of the same type name and firmware version, so the store does not grow
  // with every arrival of such a document.
  bool ParseLimitationCategories(const char* typeName, const char* firmwareVersion, const CStructuredElement& document);
  // Revision and "codec" categories of the document (whose parameter-set texts are cut to
  // their keys). A revision stored before for the type name leaves the entry without
  // categories: its look-ups go through the earlier entry.
  bool ParseLimitation(SGenericLimitation& entry, CStructuredElement& document);

  // Look-ups.
  int32_t GetLimitationRevision(const char* typeName, const char* firmwareVersion);
  // The first entry with the type name and revision that has a category.
  bool FindLimitationByRevision(const char* typeName, int32_t revision, SGenericLimitation& out);
  // The last entry of the type name and firmware version, or the entry of its revision.
  bool FindLimitation(const char* typeName, const char* firmwareVersion, SGenericLimitation& out);
  // One category of the stored document of that revision, parsed now; out keeps its
  // document.
  bool GetLimitationCategory(const char* typeName, int32_t revision, const char* categoryName, SGenericLimitation& out,
                             bool codec);
  bool GetLimitationGroup(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                          int32_t groupIndex, SLimitationGroup& out);
  // Where the first parameter set of the kind lies (both outputs 0 when nowhere).
  bool FindParamSetKind(const char* typeName, const char* firmwareVersion, int32_t kind, int32_t* categoryIndex,
                        int32_t* groupIndex);

  // Choosing settings within a group. A selected member fixes its kind to its description.
  // A group that is not stored is logged; the failure value is 0, -1 or false.

  // The kinds of the group's parameter sets that the selection does not fix.
  int32_t GetMissingParamSetKinds(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                                  int32_t groupIndex, const std::list<SLimitationSetMember>& selected,
                                  std::list<int32_t>& kinds);
  // The descriptions a member of the kind can still take, each once.
  int32_t GetSelectableTexts(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                             int32_t groupIndex, int32_t kind, const std::list<SLimitationSetMember>& selected,
                             std::list<CStdStr>& texts);
  // The index of the first set that fits the selection and holds the most default items.
  int32_t SelectBestSet(const char* typeName, const char* firmwareVersion, int32_t categoryIndex, int32_t groupIndex,
                        const std::list<SLimitationSetMember>& selected);
  // The first set of the best rank: MPEG-4 at 480 lines, JPEG at 480 lines, MPEG-4, JPEG.
  bool SelectPreferredCodecSet(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                               int32_t groupIndex, SLimitationSet& out, bool keepUnknown);
  bool GetPreferredCodecMembers(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                                int32_t groupIndex, std::list<SLimitationSetMember>& out, bool keepUnknown);
  // The set a self-describing camera's settings select: its current limitation id, else the
  // first set that matches its codec mode and sizes (which becomes its current id).
  bool GetLimitationCodecGroup(const SObvCoreDeviceId& camera, int32_t categoryIndex, int32_t groupIndex,
                               SLimitationSet& out, bool keepUnknown);
  bool GetLimitationCodecMembers(const SObvCoreDeviceId& camera, int32_t categoryIndex, int32_t groupIndex,
                                 std::list<SLimitationSetMember>& out, bool keepUnknown);
  // A copy of the whole store.
  bool GetAllLimitations(std::list<SGenericLimitation>& out);

  // Asks the server for the documents of the camera (type "select"), or for every type
  // name and firmware version stored here when the key is empty (type "diff"). The answer
  // arrives as the notification (2, 13, 40), or 41 for failure, with the job id; whoever
  // reads it stores its documents. False, with *jobId -1, when the camera is not a remote
  // device of this manager or no interrogator serves the server.
  bool RequestLimitation(const char* serverName, int32_t* jobId, const SObvCoreDeviceId& camera);
  // The server's answer: a top element "xml" whose "limitation" children hold "device"
  // elements ("TypeName", "FirmwareVersion"), each child of which is one document, stored
  // as ParseLimitationCategories does. The number of documents refused as malformed; -1
  // when the top element is no "xml". The notify handler of the request's job reads the
  // job's reply into an element and hands it here.
  int32_t ParseLimitationReply(const CStructuredElement& answer);

 private:
  // Callers hold the store lock.
  const SGenericLimitation* FindByRevisionLocked(const CStdStr& typeName, int32_t revision) const;
  const SGenericLimitation* FindLocked(const CStdStr& typeName, const CStdStr& firmwareVersion) const;
  // GetLimitationGroup, logging a group that is not stored.
  bool GetGroupOrLog(const char* typeName, const char* firmwareVersion, int32_t categoryIndex, int32_t groupIndex,
                     SLimitationGroup& out);
  // The camera of the key (listed, or remote when it has no local id) while the matching
  // lock is held; null when it is none of type 60.
  template <class TVisit>
  bool VisitGenericCamera(const SObvCoreDeviceId& key, TVisit visit);
  void Log(const char* text);

  CDeviceManager& m_Manager;
  CReadWriteLock m_Lock{"CGenericLimitationStore::m_Lock"};
  std::vector<SGenericLimitation> m_Entries;  // only grows, in order of arrival
};
