#pragma once
// The microphone of a self-describing camera (type 60, "Generic Camera Microphone"). It
// streams like the camera microphone it derives from; before use it learns from the
// camera's description text, or from the ".conf" and ".bmp" cache files of its type name,
// which G.726 rates the camera's audio input offers, and offers them in "Audio Quality".
//
// Discovery (started by CDeviceManager::RequestGenericInfo): the cache when both files load,
// otherwise the model and version inquiry, then the description and, when the description
// announces one, the appearance picture. HasGenericInfo is 1 once description read, model
// confirmed and bitmap read are all set; GetGenericState tells what the last discovery
// changed: -1 another model than "Type Name", 0 nothing, 1 "Audio Quality" rebuilt.
//
// Threads: the replies arrive on the device's client thread; the cache load and the
// discovery start run on the thread of the manager that asks. The three flags and the generic
// state have a lock of their own (CGenericDiscoveryState); the parse and the description
// fields are under the device's state lock. Discovery requests are queued from any
// thread without touching the transport: the client thread sets the transport up for them
// when it sends them (OnSend).

#include <cstdint>
#include <vector>

#include "core/camera/CorvellG7xxMicrophone.h"
#include "core/drivers/description/GenericDescription.h"
#include "core/drivers/description/GenericDiscovery.h"

class CCorvellJqmGenericMicrophone : public CCorvellG7xxMicrophone, public CGenericDiscoveryState {
 public:
  // typeName: the model, or a string-resource id; empty when the manager was asked for its
  // own name of type 60.
  CCorvellJqmGenericMicrophone(bool quiet, const char* typeName);
  ~CCorvellJqmGenericMicrophone() override;

  virtual bool RequestConfigInfoInquiry();
  virtual bool RequestModelVersionInquiry();
  // Applies the cache files of "Type Name"; false, asking nothing, when they are missing,
  // incomplete or invalid.
  virtual bool LoadCachedDescription();
  // Rebuilds "Audio Quality" from AudioInCodecList: G.711 and the described G.726 rates.
  virtual void BuildAudioCodecList();

  bool RequestGenericInfo() override;
  bool HasGenericInfo() override;
  // The description parse; value not 0: the text came from the camera (or a cache of it),
  // so an announced picture is asked for.
  void SetGenericParameters(const char* text, int32_t value) override;
  // value not 0 clears bitmap read first.
  bool RequestAppearanceBitmap(int32_t value) override;
  bool ResetGenericState() override;
  int32_t GetGenericState() override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

 protected:
  // Queues a discovery GET; true.
  bool QueueDiscoveryRequest(const char* path, const char* description);
  // What the description parse leaves to be done outside the state lock.
  struct SParseResult {
    bool AskBitmap = false;
    bool Rebuild = false;
  };
  // Under the state lock: reads the description into the fields and, once accepted, the
  // device information.
  SParseResult ParseDescription(const CStdStr& description, bool fromCamera);
  // The picture of a bitmap reply or ".bmp" file: true when one was taken (or none is
  // served); the flag follows.
  bool TakeBitmap(const CDataArray& data);

  // The description fields (state lock).
  CStdStr m_Model;
  CStdStr m_GenericCameraVersion;
  int32_t m_Revision = 0;
  bool m_Bitmap = false;
  std::vector<CStdStr> m_AudioInCodecList;
  SGenericRange m_AudioInVolumeRange;
  std::vector<CStdStr> m_AudioOutCodecList;
  SGenericRange m_AudioOutVolumeRange;
};

// Registers the microphone with the audio manager's factory for type 60.
void RegisterGenericMicrophoneClass();
