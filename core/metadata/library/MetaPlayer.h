#pragma once
// Replay of the metadata one camera recorded: the items of the camera from a start time
// (through the item store), their data files in order, forward or in reverse. A replay
// thread delivers the slices paced by their time stamps, optionally held to a
// synchronisation time the caller advances; or the caller steps through them itself.
// Each delivered slice goes into the player's ring (never written) and to the callback.
//
// The state, the play mode and the synchronisation time have their own locks; the file
// lock serialises the open data file between the thread and the stepping calls.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/metadata/library/MetaRingBuffer.h"
#include "core/runtime/CheckedMutex.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

class CHkqMetaBinary;

class CMetaPlayer {
 public:
  enum EState : int32_t { eStopped = 0, ePlaying = 1, eStopRequested = 2, eStarting = 3 };
  enum EMode : int32_t { eNone = 0, ePaused = 1, eForward = 2, eReverse = 3, eEnd = 4 };
  static constexpr int32_t kEndOfRecord = 1000;

  CMetaPlayer();
  virtual ~CMetaPlayer();
  CMetaPlayer(const CMetaPlayer&) = delete;
  CMetaPlayer& operator=(const CMetaPlayer&) = delete;

  int32_t Initialize(const char* storageDirectory, const char* name, int32_t slotCount, int32_t timeSource,
                     const char* extension, MetaDataCallback callback, int32_t index, void* context,
                     CSaveMeta* store, int32_t deviceId, int32_t storageId);
  // Mode 2 forward or 3 reverse (-1001 otherwise); -1004 when no slice is found to start at.
  int32_t Play(int32_t startTime, int32_t mode);
  int32_t Stop();
  int32_t Pause(bool pause);
  int32_t Synchronize(int32_t time);
  int32_t Close();
  int32_t GetPlayMode();
  void SetPlayMode(int32_t mode);
  int32_t GetState() const { return m_State; }

  // Opens the data file holding the first slice at or after t (forward) or up to t (reverse).
  int32_t GetPlayMetaSlice(int32_t t, int32_t mode, bool force);
  // The slice at the position; the position stays.
  int32_t GetCurrentMeta(SMetaSlice* slice);
  // The slice after (forward) or before (reverse) current, across files and items; 1000 at
  // the end of the record.
  int32_t GetNextMeta(SMetaSlice current, SMetaSlice* next);
  int32_t MoveToSetTime(int32_t t);

  bool IsScaleKnown() const { return m_ScaleKnown; }
  void SetScaleKnown(bool known) { m_ScaleKnown = known; }
  void SetScaleTargets(int16_t* divisor, int32_t* width, int32_t* height);
  size_t GetSliceCount() { return m_Ring.GetSliceCount(); }

 protected:
  // Waits for the wake event; true when woken. Tests replace it to take the waits.
  virtual bool WaitForWake(uint32_t timeoutMs);
  void Wake() { m_Wake.Set(); }
  void WaitWhilePaused();

 private:
  uint32_t BufferPlayThread();
  // Opens file `number` of the item and checks its header: 1, -1004 when it does not
  // open, -1030 when its count or sizes point past 4096 records or the file's end, or a
  // size is below a record header's.
  int32_t OpenDataFile(int32_t number);
  void CloseFileLocked();
  // Reads size bytes of the open data file at pos; false when they are not all there.
  bool ReadFileAt(uint64_t pos, void* buffer, size_t size);
  // Takes the next item of the list as the current one; false at the end of the list.
  bool NextItem();
  // The slice at pos into slice: 1, -1007 no header there, -1030 a bad length or data.
  int32_t ReadSliceAt(uint64_t pos, SMetaSlice* slice, bool* headerRead);
  int32_t EndOfRecord();
  void Deliver(const SMetaSlice& slice);

  std::atomic<int32_t> m_State{eStopped};
  std::atomic<bool> m_FoundFirst{false};  // the thread found the slice to start at
  CCheckedMutex m_ModeLock{"CMetaPlayer::m_ModeLock"};
  int32_t m_Mode = eNone;
  int32_t m_SavedMode = eNone;
  std::atomic<int32_t> m_SyncTime{0};
  int32_t m_StartTime = 0;
  int32_t m_TimeSource = 0;
  std::string m_Name;
  CMetaRingBuffer m_Ring;
  bool m_NoStorageDirectory = true;
  std::string m_StorageDirectory;  // the given one
  std::string m_ItemDirectory;     // the current item's
  std::string m_Extension;
  CSaveMeta* m_Store = nullptr;
  int32_t m_DeviceId = 0;
  int32_t m_StorageId = 0;
  CMetaItemList* m_List = nullptr;
  SSaveMetaItem m_Item;
  CCheckedRecursiveMutex m_FileLock{"CMetaPlayer::m_FileLock"};
  FILE* m_File = nullptr;
  uint64_t m_FileSize = 0;
  uint64_t m_Pos = 0;  // of the current slice's header
  static constexpr uint64_t kOffsetUnknown = UINT64_MAX;
  uint64_t m_FileOffset = kOffsetUnknown;  // where the file stream stands
  std::unique_ptr<SMetaDataFileHeader> m_Header;
  int32_t m_FirstTime = 0;
  int32_t m_LastTime = 0;
  int32_t m_FileNumber = 0;
  SMetaSlice m_Current;
  SMetaSlice m_Next;
  uint8_t m_Data[4096] = {};
  MetaDataCallback m_Callback = nullptr;
  int32_t m_Index = 0;
  void* m_Context = nullptr;
  std::atomic<bool> m_ScaleKnown{false};
  int16_t* m_Divisor = nullptr;
  int32_t* m_Width = nullptr;
  int32_t* m_Height = nullptr;
  std::unique_ptr<CHkqMetaBinary> m_Reader;
  os::CEvent m_Started{os::EResetPolicy::Automatic};
  os::CEvent m_Wake{os::EResetPolicy::Automatic};
  os::CEvent m_Resume{os::EResetPolicy::Manual, os::EInitialState::Signalled};
  os::CThread m_Thread;
};
