/*
 * Puts a pass-through object between the engine and the real core access, so that a test can step
 * into single calls. Constructing it registers it, destroying it clears the registration, and in
 * between each method passes its arguments to one held core object and returns that object's
 * result unchanged. A subclass overrides just the calls it cares about and reaches the real ones
 * through the protected member.
 */
#pragma once
// Test support: the real core behind the engine, each call handed on as it is, registered as
// the engine's core for the object's life. A test core overrides the calls it watches or holds.

#include <memory>

#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvCoreApiAccess.h"

namespace enginetest {

// Adds no lock and no state of its own beside the held core, so an override runs on the thread
// that made the call and must guard whatever it records.
class CForwardingCore : public IQlvCoreAccess {
 public:
  // Registration happens before a subclass's members are built, so construct the object before the
  // engine that will call it.
  CForwardingCore() { SetQlvCoreAccess(this); }
  // Sets null, not a core registered earlier, so keep one such object alive at a time and let it
  // outlive the engine.
  ~CForwardingCore() override { SetQlvCoreAccess(nullptr); }
  // A copy would not have registered itself, yet its destructor would still clear the registration
  // of the original.
  CForwardingCore(const CForwardingCore&) = delete;
  CForwardingCore& operator=(const CForwardingCore&) = delete;

  int CheckPassword(const char* utf8Path, const char* password) override {
    return m_Core.CheckPassword(utf8Path, password);
  }
  int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) override {
    return m_Core.LoadFile(kind, id, utf8Path);
  }
  int SetPassword(EQlvMediaKind kind, const SObvCoreExtendedId& id, const char* password) override {
    return m_Core.SetPassword(kind, id, password);
  }
  int UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) override { return m_Core.UnloadFile(kind, id); }
  int GetStartTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetStartTime(kind, id, time);
  }
  int GetEndTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetEndTime(kind, id, time);
  }
  int WaitForTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id, int milliseconds) override {
    return m_Core.WaitForTimeRange(kind, id, milliseconds);
  }
  int ReadTimeRange(EQlvMediaKind kind, const char* utf8Path, SObvCoreTime* begin, SObvCoreTime* end) override {
    return m_Core.ReadTimeRange(kind, utf8Path, begin, end);
  }
  int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time, const SObvCoreTime& speed,
          bool clearBuffer) override {
    return m_Core.Cue(kind, id, time, speed, clearBuffer);
  }
  int GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) override {
    return m_Core.GetCueStatus(kind, id, status);
  }
  int PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) override {
    return m_Core.PlayAtSpeed(kind, id, speed);
  }
  int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) override {
    return m_Core.StepFrames(kind, id, frames);
  }
  int GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetCurrentTime(kind, id, time);
  }
  int GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetCurrentFrameTime(kind, id, time);
  }
  int IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    return m_Core.IsReachedBegin(kind, id);
  }
  int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) override { return m_Core.IsReachedEnd(kind, id); }
  int GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) override {
    return m_Core.GetAudioPlaySpeed(id, speed);
  }
  int GetTimelapseMode(const SObvCoreExtendedId& id) override { return m_Core.GetTimelapseMode(id); }
  int GetDeviceType(const SObvCoreExtendedId& id, int* type) override { return m_Core.GetDeviceType(id, type); }
  int GetAudioCodec(const SObvCoreExtendedId& id, int* codec) override { return m_Core.GetAudioCodec(id, codec); }
  int GetChannels(const SObvCoreExtendedId& id, int* channels) override { return m_Core.GetChannels(id, channels); }
  int GetSampleRate(const SObvCoreExtendedId& id, int* rate) override { return m_Core.GetSampleRate(id, rate); }
  // The caller owns the decoder, whose calls then bypass this object. To watch them, wrap the
  // decoder as CHandOutCore does.
  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override { return m_Core.CreateMovieDecoder(); }
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override { return m_Core.CreateAudioDecoder(); }

 protected:
  // Built before the constructor registers this object and destroyed after the destructor
  // unregisters it.
  CQlvCoreApiAccess m_Core;
};

}  // namespace enginetest
